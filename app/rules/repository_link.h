// Which of the repository's own files a link of its index page names,
// whatever form the server writes the link in: "NAME" (nginx, Apache,
// lighttpd), "./NAME" (Caddy), "/folder/NAME" or a whole URL.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace repository_link {

// The plain relative name ("NAME", or "sub/NAME" for a file in a sub-folder)
// that `link`, a link value with its character references decoded, stands
// for on the index page of `repository`, the repository text. A relative link
// is resolved against the repository's folder (the text's path, as a folder
// even without a final "/"), an absolute path stands for itself, and a whole
// URL counts only with the repository's scheme, host and port (a "//host"
// link takes the repository's scheme). None when the link leaves the
// repository's folder (its parent, another host, the folder itself) or
// carries a query or a fragment. Paths are compared as written; "." and ".."
// segments are resolved as browsers do.
std::optional<QString> nameIn(const QString &repository, QStringView link);

} // namespace repository_link
