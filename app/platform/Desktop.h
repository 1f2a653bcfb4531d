// The desktop services the controller asks for: modal alerts, the open panel and
// the workspace. One interface, so that tests can answer it.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

class Desktop {
  public:
    virtual ~Desktop() = default;
    // A modal alert with the given title, message and buttons; no alternate
    // button when `alternateButton` is empty. A `detail`, such as the system's
    // reason for a failure, is shown below the message unless it is empty. Answers 1 when the
    // default button was pressed, 0 otherwise.
    virtual int runAlertPanel(const QString &title, const QString &message,
                              const QString &defaultButton, const QString &alternateButton,
                              const QString &detail) = 0;
    // The same alert without a detail.
    int runAlertPanel(const QString &title, const QString &message, const QString &defaultButton,
                      const QString &alternateButton) {
        return runAlertPanel(title, message, defaultButton, alternateButton, QString());
    }
    // The same alert with the warning icon, for a question before something
    // that can do harm.
    virtual int runWarningAlertPanel(const QString &title, const QString &message,
                                     const QString &defaultButton, const QString &alternateButton,
                                     const QString &detail) = 0;
    // The same alert with a check box titled `checkBox` below the message,
    // which shows `checked` and leaves in it what the user made of it. A
    // desktop that shows no check box asks without one and leaves `checked`.
    virtual int runWarningAlertPanel(const QString &title, const QString &message,
                                     const QString &defaultButton, const QString &alternateButton,
                                     const QString &detail, const QString &checkBox,
                                     bool &checked) {
        Q_UNUSED(checkBox);
        Q_UNUSED(checked);
        return runWarningAlertPanel(title, message, defaultButton, alternateButton, detail);
    }
    // A modal warning that asks before something that can do harm: the safe
    // default button and the other button. Answers 1 for the default button,
    // -1 for the other; Escape and closing the alert choose the default.
    virtual int runCriticalAlertPanel(const QString &title, const QString &message,
                                      const QString &defaultButton, const QString &otherButton) = 0;
    // A modal choice of one existing file, offering first the files whose
    // names match one of `patterns` ("*.bin", "*splash"), then all files;
    // the file's absolute path, or an empty string when the user cancelled.
    virtual QString runOpenPanel(const QStringList &patterns) = 0;
    // The same choice of another kind of file than an image, the matching
    // files offered as `kind` ("Key files"). A desktop that names no kind
    // offers them as it offers images.
    virtual QString runOpenPanel(const QString &kind, const QStringList &patterns) {
        Q_UNUSED(kind);
        return runOpenPanel(patterns);
    }
    // Opens the URL text with the desktop's handler; answers whether it did.
    virtual bool openURL(const QString &url) = 0;
    // Shows the file selected in a file viewer; `rootPath` is the viewer's
    // root, empty for none. Answers whether it did.
    virtual bool selectFile(const QString &path, const QString &rootPath) = 0;
};

} // namespace platform
