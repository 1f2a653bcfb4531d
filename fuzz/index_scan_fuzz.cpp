// libFuzzer target for the repository index scan. The first byte chooses the
// repository text (with or without a final "/", or with a listing query); the
// rest, read as UTF-8, is the page. Besides crashes and hangs it stops on a
// broken promise of the scan: links out of page order or found twice, a value
// that is not the text between an opener and the first closer after it, an
// identifier that names no image, or a date that is neither "?" nor a whole
// date and time of the page between the link and the next link opener. The
// link's name as the table shows it, percent-decoded, is never longer than
// the link.
#include "rules/index_scan.h"
#include "rules/listing_date.h"
#include "rules/percent_decoding.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {

const QString repositories[] = {QStringLiteral("http://srv/img"), QStringLiteral("http://srv/img/"),
                                QStringLiteral("http://srv/img/?C=M;O=D")};

void check(bool promise) {
    if (!promise)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const QString &repository = repositories[data[0] % 3];
    const QString page =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    qsizetype previous = -1;
    for (const index_scan::ImageLink &link : index_scan::scan(page)) {
        check(link.opener > previous);
        previous = link.opener;
        check(page.mid(link.opener, 6) == QLatin1String("href=\""));
        const qsizetype value = link.opener + 6;
        check(link.value.data() == page.constData() + value);
        check(page.mid(value + link.value.size(), 2) == QLatin1String("\">"));
        check(!link.value.contains(QLatin1String("\">")));
        const QString identifier = index_scan::identifier(repository, link.value);
        check(identifier.startsWith(repository) && identifier.endsWith(link.value));
        check(index_scan::isImage(identifier));
        check(percent_decoding::decode(link.value).size() <= link.value.size());
        if (link.date != u"?") {
            const qsizetype after = value + link.value.size();
            const qsizetype date = link.date.data() - page.constData();
            check(date > after && date + link.date.size() <= page.size());
            check(!page.sliced(after, date - after).contains(QLatin1String("href=\"")));
            check(listing_date::length(link.date) == link.date.size());
        }
    }
    return 0;
}
