// A checksum-verified Load of a 64 MiB image from a server on 127.0.0.1
// through the real window and controller, once with the image's SHA256SUMS
// signed (a detached signature beside it by a key in the user's trusted
// keyrings, made by the real gpg and checked by the real gpgv) and once
// without a signature, in interleaved rounds of one run. Each Load runs in a
// child process of its own. Prints each round, the medians and their ratio,
// and exits with 1 when the signed Load takes more than 1.05 × the other.
//   bench_app_signed_load [MiB] [rounds]     (default: 64 9)
#include "SigningKeys.h"
#include "WindowLoad.h"
#include "http_server.h"
#include "measure.h"
#include "process.h"
#include "rules/signature_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double target = 1.05;
const std::string imageName = "u-boot-bench.bin";

// The listing of a folder that holds the image of `mib` MiB and `files`.
qf_test::HttpResponse listing(std::size_t mib, const std::vector<std::string> &files) {
    const auto line = [](const std::string &name, const std::string &size) {
        return "<a href=\"" + name + "\">" + name + "</a> 17-Aug-2007 12:34  " + size + "\n";
    };
    qf_test::HttpResponse page;
    page.body = line(imageName, std::to_string(mib) + "M");
    for (const std::string &name : files)
        page.body += line(name, "1K");
    return page;
}

qf_test::HttpResponse body(const QByteArray &bytes) {
    qf_test::HttpResponse response;
    response.body = bytes.toStdString();
    return response;
}

// Keeps the trusted signer's public key where the user's trusted keys are
// kept, under the data folder `home`.
void trustSigner(const SigningKeys &keys, const QString &home) {
    const QString folder = home + QStringLiteral("/quorvel-flasher/keyrings");
    QFile keyring(folder + QStringLiteral("/bench.gpg"));
    const QByteArray key = keys.publicKey(SigningKeys::Trusted, false);
    if (key.isEmpty() || !QDir().mkpath(folder) || !keyring.open(QIODevice::WriteOnly) ||
        keyring.write(key) != key.size())
        throw std::runtime_error("cannot keep the trusted key in " + folder.toStdString());
}

// One Load in a child; its seconds. Throws when it failed or its status does
// not say what it should: signed by the trusted signer, or verified only.
double loadSeconds(const char *self, const std::string &url, long long bytes,
                   const std::string &home, const SigningKeys &keys, bool signed_) {
    const std::optional<bench::WindowLoad> load = bench::loadInChild(self, url, bytes, home);
    if (!load)
        throw std::runtime_error("the Load of " + url + " failed");
    const QString toolTip = QString::fromStdString(load->statusToolTip);
    const QString signer = signature_status::grouped(keys.fingerprint(SigningKeys::Trusted));
    const bool named =
        toolTip.contains(signer) && toolTip.contains(SigningKeys::userId(SigningKeys::Trusted));
    if (toolTip.isEmpty() || named != signed_)
        throw std::runtime_error("the status of " + url + " says: " + load->statusToolTip);
    return load->seconds;
}

int benchmark(int argc, char *argv[], std::size_t mib, int rounds) {
    const QCoreApplication app(argc, argv); // for gpg's processes
    const char *const self = argv[0];
    const SigningKeys keys;
    if (!keys.valid())
        throw std::runtime_error("gpg could not make the signing keys");
    const qf_test::TempDir dir;
    trustSigner(keys, QString::fromStdString(dir.path()));
    const std::string image = dir.file("image.bin");
    const QByteArray sums = bench::writeImage(image, mib) + "  " + imageName.c_str() + "\n";
    const long long bytes = (long long)mib << 20;

    qf_test::HttpServer server;
    qf_test::HttpResponse imageResponse;
    imageResponse.body_file = image;
    for (const char *folder : {"/sums/", "/signed/"}) {
        server.route(folder + imageName, imageResponse);
        server.route(std::string(folder) + "SHA256SUMS", body(sums));
    }
    server.route("/sums/", listing(mib, {"SHA256SUMS"}));
    server.route("/signed/", listing(mib, {"SHA256SUMS", "SHA256SUMS.sign"}));
    server.route("/signed/SHA256SUMS.sign",
                 body(keys.sign(SigningKeys::Trusted, sums, SigningKeys::Binary)));
    const std::string plainUrl = server.url("/sums/" + imageName);
    const std::string signedUrl = server.url("/signed/" + imageName);
    const auto load = [&](bool signed_) {
        return loadSeconds(self, signed_ ? signedUrl : plainUrl, bytes, dir.path(), keys, signed_);
    };
    load(false); // the image, the programs and gpgv in the page cache from here on
    load(true);

    std::vector<double> plain, signedLoads;
    for (int round = 0; round < rounds; ++round) {
        // Each kind goes first in every other round, so that neither gains from the order.
        const bool signedFirst = round % 2 == 1;
        const double first = load(signedFirst);
        const double second = load(!signedFirst);
        plain.push_back(signedFirst ? second : first);
        signedLoads.push_back(signedFirst ? first : second);
        std::printf("round %d: checksum-verified %.1f ms, signed and checksum-verified %.1f ms\n",
                    round + 1, plain.back() * 1e3, signedLoads.back() * 1e3);
        std::fflush(stdout);
    }
    const double plainMedian = bench::median(plain), signedMedian = bench::median(signedLoads);
    const double ratio = signedMedian / plainMedian;
    std::printf("%zu MiB, medians of %d rounds: checksum-verified %.1f ms (%.0f MiB/s), signed and "
                "checksum-verified %.1f ms (%.0f MiB/s), ratio %.3f, %s %.2fx\n",
                mib, rounds, plainMedian * 1e3, double(mib) / plainMedian, signedMedian * 1e3,
                double(mib) / signedMedian, ratio, ratio <= target ? "within" : "OVER", target);
    return ratio <= target ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    return bench::loadBenchmarkMain(argc, argv, "bench_app_signed_load", 64, 9, benchmark);
}
