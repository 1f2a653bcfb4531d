// The phones attached: the status line says whether one is there, in which
// mode and whether this account may open it; with several, the pop-up chooses
// the one the flash writes to.
#include "gui/AppController.h"

#include <algorithm>

namespace {

using platform::AttachedPhone;
using Sign = platform::StatusLine::Sign;

constexpr quint16 quorvelVendor = 0x2b0e;

QString idsOf(const AttachedPhone &phone) {
    return QString::asprintf("%04x:%04x", phone.vendor, phone.product);
}

QString modeText(const AttachedPhone &phone) {
    return phone.mode == AttachedPhone::Mode::Flashing ? AppController::tr("flashing mode")
                                                       : AppController::tr("normal mode");
}

// One phone: a Quorvel is "Phone", another make is named by its IDs.
QString singleStatus(const AttachedPhone &phone) {
    if (!phone.accessible)
        return AppController::tr(
            "Phone connected, but this account may not open it — see USB access in the "
            "README");
    if (phone.vendor != quorvelVendor)
        return AppController::tr("DFU device %1 connected in %2")
            .arg(idsOf(phone), modeText(phone));
    return AppController::tr("Phone connected in %1").arg(modeText(phone));
}

QString choiceTitle(const AttachedPhone &phone) {
    QString title =
        (phone.mode == AttachedPhone::Mode::Flashing ? AppController::tr("Flashing mode, port %1")
                                                     : AppController::tr("Normal mode, port %1"))
            .arg(phone.portPath);
    if (phone.vendor != quorvelVendor)
        title += QStringLiteral(", ") + idsOf(phone);
    if (!phone.accessible)
        title += AppController::tr(" (no access)");
    return title;
}

const AttachedPhone *onPort(const std::vector<AttachedPhone> &phones, const QString &port) {
    const auto it = std::find_if(phones.begin(), phones.end(),
                                 [&port](const AttachedPhone &p) { return p.portPath == port; });
    return it == phones.end() ? nullptr : &*it;
}

} // namespace

void AppController::phonesChanged() {
    updatePhoneTable();
    const PhoneList &list = session_.phones();
    if (!list.watching()) {
        outlets_.phoneStatus->setStatus(
            tr("The phone's presence cannot be watched here: udev is not "
               "running"),
            Sign::Information);
        outlets_.phoneChoice->setHidden(true);
        return;
    }
    const std::vector<AttachedPhone> phones = list.phones();
    outlets_.phoneChoice->setHidden(phones.size() < 2);
    if (phones.empty())
        return outlets_.phoneStatus->setStatus(tr("No phone connected"), Sign::Information);
    if (phones.size() == 1) {
        const AttachedPhone &phone = phones.front();
        return outlets_.phoneStatus->setStatus(singleStatus(phone),
                                               phone.accessible ? Sign::Ready : Sign::Warning);
    }
    QList<std::pair<QString, QString>> choices;
    for (const AttachedPhone &phone : phones)
        choices.append({phone.portPath, choiceTitle(phone)});
    outlets_.phoneChoice->setChoices(choices, list.selectedPort());
    QString text = tr("%1 phones connected — choose one").arg(phones.size());
    const AttachedPhone *chosen = onPort(phones, outlets_.phoneChoice->selectedKey());
    if (!chosen->accessible)
        text += tr("; this account may not open the one on %1 — see USB access in the README")
                    .arg(chosen->portPath);
    else
        text += tr("; the one on %1 is in %2").arg(chosen->portPath, modeText(*chosen));
    outlets_.phoneStatus->setStatus(text, Sign::Warning);
}

void AppController::phoneChosen() {
    session_.phones().choose(outlets_.phoneChoice->selectedKey());
}
