/*
 * Turns a repository's listing page into catalogue entries and a set of the checksum and signature
 * files it links. start() holds the running fetch; its end arrives in fetchDidFinish(), which
 * rebuilds the catalogue from the cache, notes the links, adds the images and then drops stale
 * parts, in that order. Later checksumSources() and imageSignatureOf() answer from the noted set
 * alone, so they know just the page scanned last.
 */
#include "core/RepositoryScan.h"

#include "platform/URLFetch.h"
#include "platform/qt/Log.h"
#include "rules/index_scan.h"
#include "rules/listing_date.h"
#include "rules/package.h"
#include "rules/signature_files.h"

namespace {

bool isChecksumFileName(QStringView name) {
    // The first name must match whole, the other two are endings: u-boot-1.bin.sha256 passes,
    // old-SHA256SUMS does not.
    return name == u"SHA256SUMS" || name.endsWith(u".sha256") || name.endsWith(u".sha256sum");
}

bool isSignatureOfChecksumFile(QStringView name) {
    for (const QString &ending : signature_files::checksumSignatureEndings()) {
        // The first ending that fits decides: what is left of the name must itself be a checksum
        // file's, and no further ending is tried.
        if (name.endsWith(ending))
            return isChecksumFileName(name.chopped(ending.size()));
    }
    return false;
}

bool isSignatureOfImage(QStringView name) {
    for (const QString &ending : signature_files::imageSignatureEndings()) {
        // For u-boot-1.bin.sig and the ending .sig, u-boot-1.bin is left for isImage() to judge.
        if (name.endsWith(ending))
            return index_scan::isImage(name.chopped(ending.size()));
    }
    return false;
}

bool isLinkNoted(QStringView name) {
    return isChecksumFileName(name) || isSignatureOfChecksumFile(name) || isSignatureOfImage(name);
}

} // namespace

RepositoryScan::RepositoryScan(platform::Services &services, Catalogue &catalogue,
                               ImageCache &cache)
    : services_(services), catalogue_(catalogue), cache_(cache) {}

RepositoryScan::~RepositoryScan() = default;

void RepositoryScan::start(const QString &repository) {
    stop();
    // Kept because the delegate call brings the fetch and its result but not the repository text.
    fetchedRepository_ = repository;
    fetch_ = services_.startFetch(platform::URLWithString(repository), *this);
}

void RepositoryScan::stop() {
    fetch_.reset();
}

void RepositoryScan::fetchDidFinish(platform::URLFetch &, const platform::FetchResult &page) {
    // The page belongs to the fetch, which goes when this call ends.
    const std::unique_ptr<platform::URLFetch> done = std::move(fetch_);
    // Done for a failed fetch too, and before addImages(), so that the page's images go into the
    // rebuilt catalogue.
    catalogue_.loadCached(cache_.identifiers());
    // A failed fetch passes an empty page, which still empties the noted links, so that no
    // download is checked against those of an earlier page.
    noteChecksumLinks(page.text ? QStringView(*page.text) : QStringView(), fetchedRepository_);
    imagelessPage_.clear();
    if (!page.text) {
        emit finished(fetchedRepository_, page.error);
        return;
    }
    if (addImages(*page.text, fetchedRepository_) == 0) {
        // A page of no images may be one that could not be read: the parts
        // kept of the repository's images stay.
        noteImagelessPage(*page.text);
    } else {
        // An image the repository no longer lists cannot be resumed.
        cache_.removeUnlistedParts(fetchedRepository_, [this](const QString &identifier) {
            // Needs addImages() to have run: without it, images that the page does list could be
            // missing here and lose their parts.
            return catalogue_.packages().contains(identifier);
        });
    }
    emit finished(fetchedRepository_, std::nullopt);
}

int RepositoryScan::addImages(const QString &page, const QString &repository) {
    int images = 0;
    for (const index_scan::ImageLink &link : index_scan::scan(page)) {
        const QString identifier = index_scan::identifier(repository, link.value);
        if (identifier.isEmpty())
            continue;
        // Counted whether or not the catalogue knows the image already, so a page whose images are
        // all cached is not taken for an imageless one.
        ++images;
        const QString date = listing_date::shown(link.date);
        qCInfo(lcFlasher).noquote() << index_scan::logLine(date, identifier);
        catalogue_.addPackage(identifier, InfoRecord{{QStringLiteral("date"), date}});
    }
    return images;
}

void RepositoryScan::noteImagelessPage(const QString &page) {
    imagelessPage_ = fetchedRepository_;
    // The filter accepts whatever name it is given, so one link of any kind is enough.
    const bool links = !index_scan::linksNamed(page, [](QStringView) { return true; }).empty();
    qCInfo(lcFlasher).noquote() << "the page at " + fetchedRepository_ +
                                       (links ? " links no images" : " has no links");
}

void RepositoryScan::noteChecksumLinks(QStringView page, const QString &repository) {
    // A new scan, a new set of files: each is fetched again, once.
    checksumLinks_.clear();
    checksumFiles_.clear();
    // Most listings have none: plain searches spare them the link search.
    if (!page.contains(u"SHA256SUMS") && !page.contains(u".sha256") && !page.contains(u".sig") &&
        !page.contains(u".asc"))
        return;
    // The searches above must let through whatever isLinkNoted() accepts: .sha256sum is found by
    // .sha256, but a new image signature ending would need a search of its own.
    for (const QStringView value : index_scan::linksNamed(page, isLinkNoted)) {
        const QString identifier = index_scan::identifier(repository, value);
        if (!identifier.isEmpty())
            checksumLinks_.insert(identifier);
    }
}

std::vector<ChecksumDownload::Source>
RepositoryScan::checksumSources(const QString &identifier) const {
    std::vector<ChecksumDownload::Source> sources;
    const QString folder = package::folderOf(identifier);
    for (const QString &name : checksums::sourcesFor(package::lastPathComponent(identifier))) {
        // The set is searched for this exact text, so it must be spelled as
        // index_scan::identifier() spells the link. A checksum file in another folder is not
        // found.
        const QString source = folder + QLatin1Char('/') + name;
        if (checksumLinks_.contains(source))
            sources.push_back({name, source, signatureOf(source)});
    }
    return sources;
}

QString RepositoryScan::imageSignatureOf(const QString &identifier) const {
    for (const QString &ending : signature_files::imageSignatureEndings()) {
        // When several signatures are linked, the order of the endings decides which is used, not
        // their order on the page.
        if (checksumLinks_.contains(identifier + ending))
            return identifier + ending;
    }
    return QString();
}

QString RepositoryScan::signatureOf(const QString &checksumFile) const {
    for (const QString &ending : signature_files::checksumSignatureEndings()) {
        if (checksumLinks_.contains(checksumFile + ending))
            return checksumFile + ending;
    }
    return QString();
}
