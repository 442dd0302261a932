#pragma once

#include "ZRFoundation/controls/outline/ZROutlineView.h"
#include "ZRFoundation/views/tables/ZRTableView.h"

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QUrl>

#include <memory>

class ZRCollection;
class ZRFetchingArray;

// The publications of one source, loaded a batch at a time as rows are read;
// each column names its identifier in its header's Qt::UserRole.
class ZRLibraryPublicationsModel : public QAbstractTableModel {
public:
    explicit ZRLibraryPublicationsModel(QObject* parent = nullptr);
    ~ZRLibraryPublicationsModel() override;
    void setPublications(std::unique_ptr<ZRFetchingArray> publications);
    int rowForUUID(const QString& uuid) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The table's columns as configuration dictionaries.
    static QVariantList defaultColumnConfiguration();
    // The columns as stored settings (order, widths, visibility) over their definitions.
    static QVariantList columnConfigurationWithStoredSettings(const QVariantList& stored);

private:
    std::unique_ptr<ZRFetchingArray> m_publications;
};

// The uuid, DOI, online identifier or cite key a "tomely3://publication/…"
// address names; empty kind for anything else.
struct ZRPublicationAddress {
    QString kind; // "uuid", "doi", "qorva", "citekey"
    QString value;
    static ZRPublicationAddress fromURL(const QUrl& url);
};

// The library window: the source list beside the table of the chosen
// source's publications.
class ZRLibraryWindow : public QMainWindow, private ZROutlineViewDelegate, private ZRTableViewDelegate {
    Q_OBJECT
public:
    explicit ZRLibraryWindow(QWidget* parent = nullptr);
    ~ZRLibraryWindow() override;

    ZRTableView* table() const { return m_table; }
    ZROutlineView* sourceList() const { return m_sources; }

public Q_SLOTS:
    // Selects the publication a "tomely3://" address names (in All
    // Publications); answers whether there was one.
    bool openAddress(const QString& address);

private:
    void reloadSourceList();
    void showSelectedSource();
    void resort();
    std::shared_ptr<ZRCollection> selectedCollection() const;

    bool spaceBarPressedInTableView(ZRTableView*) override;
    bool exitFromTableView(ZRTableView*) override;
    void saveTableSettings() override;

    ZROutlineView* m_sources;
    ZRTableView* m_table;
    QStandardItemModel m_sourceModel;
    QList<std::shared_ptr<ZRCollection>> m_sourceCollections;
    ZRLibraryPublicationsModel m_publications;
};
