// The application's entry in task bars and docks: the
// com.canonical.Unity.LauncherEntry signal Update with its progress, sent
// from the object path of its desktop id, and that interface's Query
// method, with which a dock that starts later asks for the progress shown.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace platform {

class LauncherEntry : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.Unity.LauncherEntry")
  public:
    // `desktopId` names the desktop entry, as in "org.example.App".
    LauncherEntry(QDBusConnection session, const QString &desktopId);

    // Shows the progress, from 0 to 1; none hides it.
    void setProgress(std::optional<double> fraction);

  public Q_SLOTS:
    // The entry's URI, with its properties in `properties`.
    Q_SCRIPTABLE QString Query(QVariantMap &properties) const;

  private:
    QVariantMap properties() const;

    QDBusConnection session_;
    QString path_;
    QString uri_;
    std::optional<double> fraction_;
    bool answering_ = false; // Query is answered on the bus
};

} // namespace platform
