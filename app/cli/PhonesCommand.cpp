// phones: what the window's status line sees, a row per phone.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace cli {
namespace {

using platform::AttachedPhone;

// lupdate files the texts of tr() calls in the namespace under "cli".
QString tr(const char *text) {
    return QCoreApplication::translate("cli", text);
}

QString modeName(const AttachedPhone &phone) {
    return phone.mode == AttachedPhone::Mode::Flashing ? QStringLiteral("flashing")
                                                       : QStringLiteral("normal");
}

QString hex(quint16 id) {
    return QString::asprintf("%04x", id);
}

QJsonObject objectOf(const AttachedPhone &phone) {
    return {{QStringLiteral("type"), QStringLiteral("phone")},
            {QStringLiteral("port"), phone.portPath},
            {QStringLiteral("mode"), modeName(phone)},
            {QStringLiteral("access"), phone.accessible},
            {QStringLiteral("serial"), phone.serial},
            {QStringLiteral("vendor"), hex(phone.vendor)},
            {QStringLiteral("product"), hex(phone.product)}};
}

QString textOf(const AttachedPhone &phone) {
    const QString mode =
        phone.mode == AttachedPhone::Mode::Flashing ? tr("flashing mode") : tr("normal mode");
    const QString access = phone.accessible ? tr("access") : tr("no access");
    const QString serial = phone.serial.isEmpty() ? tr("no serial number") : phone.serial;
    return QStringLiteral("%1\t%2\t%3\t%4").arg(phone.portPath, mode, access, serial);
}

} // namespace

int listPhones(platform::Services &services, Report &report) {
    const std::unique_ptr<platform::PhoneWatcher> watcher = services.newPhoneWatcher();
    if (!watcher->watching())
        return report.finish(Failed, tr("the phones cannot be listed here: udev is not running"));
    const std::vector<AttachedPhone> phones = watcher->phones();
    for (const AttachedPhone &phone : phones)
        report.row(textOf(phone), objectOf(phone));
    return report.finish(Done, phones.empty() ? tr("No phone connected") : QString(),
                         {{QStringLiteral("phones"), int(phones.size())}});
}

} // namespace cli
