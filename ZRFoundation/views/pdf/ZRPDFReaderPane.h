#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class ZRPDF;
class ZRPDFPageView;

// The reader beside the library table: one page of an attached PDF file at a
// time, with the file's library annotations over it and buttons to turn
// pages. Main thread.
class ZRPDFReaderPane : public QWidget {
    Q_OBJECT
public:
    explicit ZRPDFReaderPane(QWidget* parent = nullptr);
    ~ZRPDFReaderPane() override;

    // Shows the first page of the file (none: an empty pane); NO when the
    // file cannot be shown.
    bool openFile(const std::shared_ptr<ZRPDF>& file);
    bool showPage(int index);
    std::shared_ptr<ZRPDF> file() const { return m_file; }
    ZRPDFPageView* pageView() const { return m_view; }

private:
    void refreshControls();

    std::shared_ptr<ZRPDF> m_file;
    ZRPDFPageView* m_view;
    QToolButton* m_previous;
    QToolButton* m_next;
    QLabel* m_pageLabel;
};
