// libFuzzer target for the repository index scan. The first byte chooses the
// repository text (with or without a final "/", or with a listing query) and
// the Content-Type the page comes with (none, UTF-8, ISO-8859-1 or
// Shift_JIS); the rest is the page, decoded as the fetch decodes it, in two
// pieces split where the second byte says. Besides crashes and hangs it
// stops on a broken promise: a piecewise decoding that differs from the whole
// one, links out of page order, a value that is not the text between an
// opener and the first closer after it, an opener that continues another
// attribute's name, an identifier that is neither empty nor an image of the
// repository, or a date that is neither "?" nor a whole date and time of the
// page, written or machine-readable, between the link and the next link
// opener. The link's name as the table shows it, its character references or
// its percent escapes decoded, is never longer than the link.
#include "rules/character_references.h"
#include "rules/index_scan.h"
#include "rules/listing_date.h"
#include "rules/page_decoder.h"
#include "rules/percent_decoding.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const QString repositories[] = {QStringLiteral("http://srv/img"), QStringLiteral("http://srv/img/"),
                                QStringLiteral("http://srv/img/?C=M;O=D")};
const char *const contentTypes[] = {"", "text/html; charset=utf-8", "text/html;charset=ISO-8859-1",
                                    "text/html; charset=Shift_JIS"};

void check(bool promise) {
    if (!promise)
        std::abort();
}

QString decoded(const char *contentType, QByteArrayView bytes, qsizetype cut, bool &error) {
    PageDecoder decoder{QByteArrayView(contentType)};
    QString text = decoder.decode(bytes.first(cut));
    text += decoder.decode(bytes.sliced(cut));
    text += decoder.finish();
    error = decoder.hasError();
    return text;
}

// The page as the fetch reads it; a piecewise decoding gives the same.
QString pageOf(const std::uint8_t *data, std::size_t size) {
    const char *contentType = contentTypes[(data[0] / 3) % 4];
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const qsizetype cut = bytes.isEmpty() ? 0 : data[1] % (bytes.size() + 1);
    bool wholeError = false, piecesError = false;
    const QString whole = decoded(contentType, bytes, 0, wholeError);
    check(decoded(contentType, bytes, cut, piecesError) == whole && piecesError == wholeError);
    return whole;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const QString &repository = repositories[data[0] % 3];
    const QString page = pageOf(data, size);

    std::vector<qsizetype> openers;
    for (const QStringView value : index_scan::linksNamed(page, [](QStringView) { return true; })) {
        const qsizetype opener = value.data() - page.constData() - 6;
        check(opener == 0 || page[opener - 1].isSpace() || page[opener - 1] == u'"' ||
              page[opener - 1] == u'\'' || page[opener - 1] == u'/');
        openers.push_back(opener);
    }
    qsizetype previous = -1;
    for (const index_scan::ImageLink &link : index_scan::scan(page)) {
        check(link.opener > previous);
        check(std::find(openers.begin(), openers.end(), link.opener) != openers.end());
        previous = link.opener;
        check(page.mid(link.opener, 6) == QLatin1String("href=\""));
        const qsizetype value = link.opener + 6;
        check(link.value.data() == page.constData() + value);
        check(page.mid(value + link.value.size(), 2) == QLatin1String("\">"));
        check(!link.value.contains(QLatin1String("\">")));
        const QString identifier = index_scan::identifier(repository, link.value);
        check(identifier.isEmpty() ||
              (identifier.startsWith(repository) && index_scan::isImage(identifier)));
        check(character_references::decode(link.value).size() <= link.value.size());
        check(percent_decoding::decode(link.value).size() <= link.value.size());
        if (link.date != u"?") {
            const qsizetype after = value + link.value.size();
            const qsizetype date = link.date.data() - page.constData();
            check(date > after && date + link.date.size() <= page.size());
            check(std::none_of(openers.begin(), openers.end(),
                               [&](qsizetype opener) { return opener > after && opener < date; }));
            check(listing_date::length(link.date) == link.date.size() ||
                  listing_date::machineLength(link.date) == link.date.size());
            check(!listing_date::shown(link.date).isEmpty());
        }
    }
    return 0;
}
