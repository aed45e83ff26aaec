#pragma once
// The App Store screen's view state (platform filter, search) and the listings it shows.

#include "AppStore/AppStoreCatalog.h"
#include "AppStore/AppStoreFilter.h"
#include "AppStore/AppStoreLinks.h"

#include <QAbstractListModel>
#include <QImage>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace KelvoApps {

/// One row per visible listing, in the listings' order, keyed by the listing's id: a change of
/// filter or search inserts, removes or moves rows, never resets the model. A listing's id
/// reaches QML as its decimal text (`listingID`), since a JavaScript number cannot hold every
/// 64-bit id. Each new model starts with all platforms and an empty search.
class AppStoreListModel : public QAbstractListModel {
    Q_OBJECT
    /// Whether the listings could be read; when not, the screen shows its unavailable state.
    Q_PROPERTY(bool available READ available CONSTANT)
    /// The platform filter's choices: "All", then each platform's title in display order.
    Q_PROPERTY(QStringList platformTitles READ platformTitles CONSTANT)
    /// The chosen entry of platformTitles: 0 for all platforms.
    Q_PROPERTY(int platformIndex READ platformIndex WRITE setPlatformIndex NOTIFY platformIndexChanged)
    /// The search text as typed.
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    /// The number of visible listings.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    /// The maker's developer page on the App Store web site.
    Q_PROPERTY(QUrl developerPage READ developerPage CONSTANT)

public:
    enum Role {
        ListingIDRole = Qt::UserRole + 1,
        NameRole,
        SummaryRole,
        /// The titles of the listing's platforms, in the listing's order.
        PlatformTitlesRole,
        HasMobileVersionRole,
        /// The web address as text.
        WebURLRole,
    };
    Q_ENUM(Role)

    /// Shows `listings` (already sorted; nothing when they could not be read) and opens links
    /// with `open`.
    AppStoreListModel(AppStoreCatalog::Listings listings, AppStoreLinks::Opener open,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool available() const { return listings_.has_value(); }
    QStringList platformTitles() const;
    int platformIndex() const;
    /// Ignores an index outside platformTitles.
    void setPlatformIndex(int index);
    QString search() const { return filter_.search; }
    void setSearch(const QString& search);
    int count() const { return int(rows_.size()); }
    QUrl developerPage() const;

    /// All platforms and an empty search.
    Q_INVOKABLE void resetFilters();
    /// "View in App Store" for the listing with this id. Whether a link was accepted.
    Q_INVOKABLE bool openStorePage(const QString& listingID) const;
    /// Opens the developer page. Whether it was accepted.
    Q_INVOKABLE bool openDeveloperPage() const;
    /// Puts the listing's web address on the clipboard. Whether the clipboard holds it.
    Q_INVOKABLE bool copyLink(const QString& listingID) const;
    /// The listing's QR code as a QImage; null when it has none.
    Q_INVOKABLE QVariant qrCode(const QString& listingID) const;

    /// The listing with this id among all listings, visible or not.
    std::optional<AppStoreListing> listing(const QString& listingID) const;

Q_SIGNALS:
    void platformIndexChanged();
    void searchChanged();
    void countChanged();

private:
    void applyFilter();
    void showRows(const QList<AppStoreListing>& target);

    AppStoreCatalog::Listings listings_;
    AppStoreLinks::Opener open_;
    AppStoreFilter filter_;
    QList<AppStoreListing> rows_;
};

} // namespace KelvoApps
