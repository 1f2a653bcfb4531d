// A private system bus and session bus (dbus-daemon with a test
// configuration) and the stand-ins for the desktop's services on them, for
// the tests of what the application asks of the desktop.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class DesktopBuses {
  public:
    // Starts the stand-ins `services` ("logind", or "logind-late" or
    // "logind-silent"; "portal" or "portal-late"; "notifications") on the
    // buses; none starts no stand-in.
    explicit DesktopBuses(const QStringList &services);
    ~DesktopBuses();
    DesktopBuses(const DesktopBuses &) = delete;
    DesktopBuses &operator=(const DesktopBuses &) = delete;

    // Connections of this process to each bus, as the application's.
    QDBusConnection system() const;
    QDBusConnection session() const;
    // The environment of a child that uses these buses as its own.
    QProcessEnvironment environment() const;

    // What the stand-ins saw, one line each (see desktop_services.cpp).
    QStringList log() const;
    // The lines that start with `prefix`.
    QStringList logLines(const QString &prefix) const;
    // Waits until a line starting with `prefix` is there.
    bool waitForLog(const QString &prefix, int timeoutMs = 30000) const;
    // Invokes the default action of the notification `id`, as a click does.
    void click(uint id);
    // Asks the LauncherEntry at `path` of the bus name `name` for its state,
    // as a dock that starts later does; the answer comes in the log.
    void query(const QString &name, const QString &path);

  private:
    QString startBus(QProcess &bus, const QString &name);

    QTemporaryDir dir_;
    QProcess systemBus_, sessionBus_, services_;
    QString systemAddress_, sessionAddress_;
    QString systemName_, sessionName_;
};
