#pragma once

#include <QAbstractAnimation>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>


class QLabel;
class ZRBox;
class ZRPublication;
class ZRQuotivaStatusBar;

// One rounded token of the token bar: a publication's "Surname Year" with a
// delete image, or a fixed text without one (the ellipsis token).
class ZRTokenController : public QObject {
    Q_OBJECT
public:
    static constexpr int tokenHeight = 22;

    explicit ZRTokenController(std::shared_ptr<ZRPublication> publication);
    ~ZRTokenController() override;
    static std::shared_ptr<ZRTokenController> tokenControllerWithPublication(std::shared_ptr<ZRPublication> publication);
    static std::shared_ptr<ZRTokenController> tokenControllerWithString(const QString& string);

    std::shared_ptr<ZRPublication> representedPublication() const { return m_publication; }
    // The name and year of the publication, else the stored text.
    QString tokenString() const;
    void setTokenString(const QString& string);
    ZRBox* tokenBox() const { return m_box; }
    QLabel* tokenLabel() const { return m_label; }
    QLabel* imageView() const { return m_imageView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOutToken();

    std::shared_ptr<ZRPublication> m_publication;
    QString m_tokenString;
    QPointer<ZRBox> m_box;
    QLabel* m_label = nullptr;
    QLabel* m_imageView = nullptr;
};

// The strip of the citation window that collects the publications picked for
// the next citation, left to right; when they do not fit, the first ones,
// "N more..." and the last one.
class ZRTokenBarController : public QObject {
    Q_OBJECT
public:
    static constexpr int arrivalMilliseconds = 400;

    ZRTokenBarController();
    ~ZRTokenBarController() override;

    QList<std::shared_ptr<ZRPublication>> representedPublications() const { return m_publications; }
    // Stores them and lays the bar out again.
    void setRepresentedPublications(const QList<std::shared_ptr<ZRPublication>>& publications);
    // The tokens of the last layout that had publications, in bar order.
    QList<std::shared_ptr<ZRTokenController>> tokenControllers() const { return m_tokenControllers; }
    std::shared_ptr<ZRTokenController> ellipsisToken() const { return m_ellipsisToken; }
    ZRQuotivaStatusBar* tokenBar() const { return m_bar; }

    void reloadData();
    // Appends the publication and animates its token in.
    void addTokenForPublication(const std::shared_ptr<ZRPublication>& publication);
    // Removes the publication the token of the bar stands for.
    void removeToken(const ZRTokenController* token);
    void removeLastToken();
    // The arrival of the last added token while it runs; none afterwards.
    QAbstractAnimation* arrivalAnimation() const { return m_arrival; }

private:
    QList<std::shared_ptr<ZRPublication>> m_publications;
    QList<std::shared_ptr<ZRTokenController>> m_tokenControllers;
    std::shared_ptr<ZRTokenController> m_ellipsisToken;
    QPointer<ZRQuotivaStatusBar> m_bar;
    QPointer<QAbstractAnimation> m_arrival;
};
