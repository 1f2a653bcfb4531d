/*
 * Broadcasts the progress on the session bus and answers docks that ask for it; both ways build
 * their reply from fraction_ through properties(), so they agree.
 */
#include "platform/qt/LauncherEntry.h"

#include <QDBusMessage>

namespace platform {

LauncherEntry::LauncherEntry(QDBusConnection session, const QString &desktopId)
    : session_(std::move(session)),
      path_(QLatin1Char('/') + QString(desktopId).replace(QLatin1Char('.'), QLatin1Char('/'))),
      uri_(QStringLiteral("application://%1.desktop").arg(desktopId)) {}

void LauncherEntry::setProgress(std::optional<double> fraction) {
    if (!session_.isConnected())
        return;
    // Docks learn of the entry with its first update; before it there is
    // nothing to ask for.
    if (!answering_)
        answering_ = session_.registerObject(path_, this, QDBusConnection::ExportScriptableSlots);
    fraction_ = fraction;
    QDBusMessage update = QDBusMessage::createSignal(
        path_, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << uri_ << properties();
    session_.send(update);
}

QString LauncherEntry::Query(QVariantMap &properties) const {
    properties = this->properties();
    return uri_;
}

QVariantMap LauncherEntry::properties() const {
    // Both keys are sent even without progress: 0.0 with progress-visible false makes a dock hide
    // what it showed before.
    return {{QStringLiteral("progress"), fraction_.value_or(0.0)},
            {QStringLiteral("progress-visible"), fraction_.has_value()}};
}

} // namespace platform
