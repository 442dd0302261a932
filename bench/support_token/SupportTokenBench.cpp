/*
 * Times the making of single sign-on tokens by the support controller against bare AES encryption
 * of the same content. Both sides start from one fixed dictionary: the controller turns it into a
 * finished token each time, while the raw side prepares the padded bytes, key and initialisation
 * vector once and repeats just the EVP calls. The settings are put into the environment by a
 * preparation step that makes a trial token. The ratio printed at the end therefore shows what the
 * controller adds to the encryption.
 */
#include "bench/BenchMain.h"
#include "bench/RatioReporter.h"

#include "ZRFoundation/services/support/ZRTenderAppController.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int tokenCount = 10000;
const QString benchKey = QStringLiteral("0123456789abcdef0123benchkey");
// The raw side hands these bytes to AES in CBC mode as the initialisation vector, which must be 16
// bytes long; the phrase has exactly 16 ASCII characters.
const QString benchPhrase = QStringLiteral("OpenSesame-16chr");

QVariantMap benchDictionary()
{
    // The fixed time and user give both benchmarks the same input on each run. The accented
    // letters take two bytes each in UTF-8.
    ZRTenderAppController controller;
    return controller.ssoDictionary({QStringLiteral("José Müller"), QStringLiteral("jose@example.org")},
        QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
}

bool prepareToken()
{
    // The variables are set before the controller is created. The return value tells whether a
    // token could be made with them.
    qputenv("TOMELY_SUPPORT_SSO_KEY", benchKey.toUtf8());
    qputenv("TOMELY_SUPPORT_SSO_IV", benchPhrase.toUtf8());
    qputenv("TOMELY_SUPPORT_AVATAR_URL", "https://example.org/avatar.png");
    return ZRTenderAppController().ssoTokenFromDictionary(benchDictionary()).has_value();
}

void BM_Tokens(benchmark::State& state)
{
    ZRTenderAppController controller;
    const QVariantMap dictionary = benchDictionary();
    for (auto _ : state) {
        qsizetype total = 0;
        // A failed token counts as length 0, so a total of 0 means that none was made and the run
        // is marked as failed.
        for (int i = 0; i < tokenCount; ++i)
            total += controller.ssoTokenFromDictionary(dictionary).value_or(QString()).size();
        benchmark::DoNotOptimize(total);
        if (total == 0)
            state.SkipWithError("no token made");
    }
}

// The same JSON bytes, padded once, encrypted straight through EVP.
void BM_RawEVP(benchmark::State& state)
{
    const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(benchDictionary())).toJson(QJsonDocument::Compact));
    const QByteArray plain = zr::support::maskedPaddedBytes(json, benchPhrase);
    // A SHA-1 digest has 20 bytes, and AES-128 takes a key of 16, so the last four are dropped.
    const QByteArray key = QCryptographicHash::hash(benchKey.toUtf8(), QCryptographicHash::Sha1).left(16);
    const QByteArray iv = benchPhrase.toUtf8();
    // The update call may write up to one block more than its input, hence the 16 spare bytes.
    QByteArray out(plain.size() + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        long total = 0;
        for (int i = 0; i < tokenCount; ++i) {
            int written = 0;
            int last = 0;
            // Initialising for each token puts the vector back to its start; otherwise a token
            // would be chained to the last block of the one before. The context itself is reused.
            EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                reinterpret_cast<const unsigned char*>(iv.constData()));
            // The bytes are already padded, so OpenSSL must not add a block of its own. Without
            // its padding the input has to be a multiple of 16 bytes, and the final call then adds
            // nothing to the length.
            EVP_CIPHER_CTX_set_padding(context, 0);
            EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
            EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + written, &last);
            total += written + last;
        }
        benchmark::DoNotOptimize(total);
    }
    EVP_CIPHER_CTX_free(context);
}

// A run of 10,000 tokens lasts a few milliseconds, which one moment of a busy
// machine can double: the medians of nine runs of each are compared.
BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
// Iterations, repetitions and real time all show up in the reported names, so the strings in main
// have to match these settings.
BENCHMARK(BM_RawEVP)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepareToken, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_Tokens/iterations:5/repeats:9/real_time_median",
            "BM_RawEVP/iterations:5/repeats:9/real_time_median",
            " per token (goal: at most 1.5)");
    });
}
