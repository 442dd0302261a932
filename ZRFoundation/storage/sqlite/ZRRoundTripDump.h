#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// Posted on the local notification centre, with the run as object, when a run ends.
inline const QString ZRRoundTripDumpDidFinishNotification = QStringLiteral("ZRRoundTripDumpDidFinishNotification");

// Copies what can still be read from a SQLite file into a new file: the
// sqlite3 command-line tool dumps the first file as SQL text ("sqlite3 initial
// .dump") and a second instance loads that text into the new file ("sqlite3
// final"), the dump's output streamed into the load's input. A run can have a
// time limit.
//
// When the dump meets damage it still writes every row it can read, but ends
// its text with "ROLLBACK; -- due to errors", which would leave the new file
// empty; the stream is passed through this object so that this last line
// becomes "COMMIT;" and the rows read are kept. Whether the new file is sound
// and complete is for the caller to check.
//
// A run happens once: start() runs the two processes and the time limit each
// on a thread of its own and returns; waitUntilFinished() blocks until the
// run has ended, whichever way it ended. Made only through create().
class ZRRoundTripDump : public std::enable_shared_from_this<ZRRoundTripDump> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // A program and its arguments.
    struct Task {
        QString program;
        QStringList arguments;
    };

    // Time limits below this mean "none".
    static constexpr double minimumTimeout = 0.1;

    static std::shared_ptr<ZRRoundTripDump> create();
    explicit ZRRoundTripDump(Passkey);
    ~ZRRoundTripDump();
    ZRRoundTripDump(const ZRRoundTripDump&) = delete;
    ZRRoundTripDump& operator=(const ZRRoundTripDump&) = delete;

    // The tool new runs use: "/usr/bin/sqlite3" unless changed.
    static QString defaultToolPath();
    static void setDefaultToolPath(const QString& path);

    QUrl initialURL() const;
    void setInitialURL(const QUrl& url);
    QUrl finalURL() const;
    void setFinalURL(const QUrl& url);
    QString toolPath() const;
    void setToolPath(const QString& path);
    // The tool with (initial path, ".dump"), and with (final path).
    Task dumpTask() const;
    Task undumpTask() const;
    bool verbose() const { return m_verbose.load(); }
    void setVerbose(bool verbose) { m_verbose = verbose; }
    // Seconds; below minimumTimeout there is no limit.
    double timeout() const { return m_timeout.load(); }
    void setTimeout(double seconds) { m_timeout = seconds; }

    // The run did not produce its file: the tool is missing or cannot be
    // started, or a process crashed or exited with a non-zero status.
    bool failed() const { return m_failed.load(); }
    // The run was cancelled (the time limit ran out).
    bool canceled() const { return m_canceled.load(); }
    // Why the run failed, for logs; empty when it did not.
    QString failureReason() const;

    // Starts the run; a second call does nothing.
    void start();
    // Blocks until the run has ended (at once when it never started).
    void waitUntilFinished();
    // Ends the run: the load and then the dump are terminated.
    void cancel();

    // The two halves of a run, each on its own thread; public so that they
    // can be run directly.
    void runRoundTripDump();
    void runTimeout();

private:
    void fail(const QString& reason);
    void finish();
    bool isFinished() const;

    mutable std::mutex m_lock;
    std::condition_variable m_finishedCondition;
    QUrl m_initialURL;
    QUrl m_finalURL;
    QString m_toolPath;
    QString m_failureReason;
    std::atomic<bool> m_verbose{false};
    std::atomic<double> m_timeout{0.0};
    bool m_started = false;
    bool m_finished = false;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_canceled{false};
};
