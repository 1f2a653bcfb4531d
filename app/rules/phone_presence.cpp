/*
 * Keeps the map of known phones in step with device events, reads a phone's mode from its
 * interface list and orders phones by port.
 */
#include "rules/phone_presence.h"

#include <QRegularExpression>
#include <algorithm>

namespace phones {

std::optional<AttachedPhone::Mode> modeOfInterfaces(const QString &interfaces) {
    std::optional<AttachedPhone::Mode> mode;
    for (const QString &entry : interfaces.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // An entry is six characters, such as "fe0102"; the first four select DFU and the last two
        // the mode.
        if (entry.size() != 6 || !entry.startsWith(QLatin1String("fe01"), Qt::CaseInsensitive))
            continue;
        // Flashing wins wherever it stands in the list, so it returns at once, while a normal
        // entry lets the search go on.
        if (entry.endsWith(QLatin1String("02")))
            return AttachedPhone::Mode::Flashing;
        mode = AttachedPhone::Mode::Normal;
    }
    return mode;
}

bool applyEvent(Known &known, const QString &action, const QString &syspath,
                const std::optional<AttachedPhone> &seen) {
    const bool leaves = action == QLatin1String("remove") || action == QLatin1String("unbind");
    // Erasing a device that was not known counts as no change.
    if (leaves || !seen)
        return known.erase(syspath) > 0;
    const auto it = known.find(syspath);
    if (it != known.end() && it->second == *seen)
        return false;
    known[syspath] = *seen;
    return true;
}

namespace {

// "1-9.10" -> 1, 9, 10: the bus, then the port at each hub.
std::vector<uint> numbersOf(const QString &portPath) {
    static const QRegularExpression separators(QStringLiteral("[-.]"));
    std::vector<uint> numbers;
    for (const QString &part : portPath.split(separators))
        numbers.push_back(part.toUInt());
    return numbers;
}

} // namespace

void sortByPort(std::vector<AttachedPhone> &phones) {
    std::sort(phones.begin(), phones.end(), [](const AttachedPhone &a, const AttachedPhone &b) {
        // Vectors compare number by number, so {1, 2} sorts before {1, 10}, and a hub's port
        // before the ports behind it.
        return numbersOf(a.portPath) < numbersOf(b.portPath);
    });
}

} // namespace phones
