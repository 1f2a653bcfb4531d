// A page fetch that runs while the event loop goes on, the delegate it reports
// its one answer to, and the URL made from a text.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace platform {

struct FetchResult {
    std::optional<QString> text; // the page as text, none when the fetch failed
    QString error;               // why it failed; may be empty
    QByteArray bytes{};          // the body as it came, for a fetch that keeps it
};

class URLFetch;

class URLFetchDelegate {
  public:
    virtual ~URLFetchDelegate() = default;
    // The page has arrived, or the fetch has failed. Called once, from the
    // event loop, never from inside the call that started the fetch; the
    // delegate may destroy the fetch here.
    virtual void fetchDidFinish(URLFetch &fetch, const FetchResult &result) = 0;
};

// A running fetch. Destroying it cancels it.
class URLFetch {
  public:
    virtual ~URLFetch() = default;
    // Stops the fetch at once: no answer follows, and nothing of it is left
    // running (no request, no connection).
    virtual void cancel() = 0;
};

// A fetch whose answer is known when it starts, such as the failure of a text
// that is no URL; it is delivered on the next turn of the event loop.
class FinishedFetch : public URLFetch {
  public:
    FinishedFetch(FetchResult result, URLFetchDelegate &delegate);
    void cancel() override { context_.reset(); }

  private:
    FetchResult result_;
    URLFetchDelegate &delegate_;
    std::unique_ptr<QObject> context_; // of the pending answer; gone once cancelled
};

// The URL a text stands for, parsed strictly: a text with characters a URL
// may not hold, such as a blank, gives an invalid URL (it is no URL).
QUrl URLWithString(const QString &text);

} // namespace platform
