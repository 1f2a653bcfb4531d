// The desktop services on Qt: message boxes, the file dialog, the desktop's URL
// handler and the freedesktop file manager.
#pragma once

#include "platform/Desktop.h"

class QWidget;

namespace platform {

class QtDesktop : public Desktop {
  public:
    // Dialogs are shown over the active window, or over `parent`, which may
    // be set later, when none is active.
    void setParent(QWidget *parent) { parent_ = parent; }

    using Desktop::runAlertPanel;
    int runAlertPanel(const QString &title, const QString &message, const QString &defaultButton,
                      const QString &alternateButton, const QString &detail) override;
    int runWarningAlertPanel(const QString &title, const QString &message,
                             const QString &defaultButton, const QString &alternateButton,
                             const QString &detail) override;
    int runWarningAlertPanel(const QString &title, const QString &message,
                             const QString &defaultButton, const QString &alternateButton,
                             const QString &detail, const QString &checkBox,
                             bool &checked) override;
    int runCriticalAlertPanel(const QString &title, const QString &message,
                              const QString &defaultButton, const QString &otherButton) override;
    QString runOpenPanel(const QStringList &patterns) override;
    QString runOpenPanel(const QString &kind, const QStringList &patterns) override;
    bool openURL(const QString &url) override;
    // Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems)
    // and opens the containing folder when no file manager answers. The root
    // path has no counterpart there and is not used.
    bool selectFile(const QString &path, const QString &rootPath) override;

  private:
    // The window the user works in, such as Trusted Keys, else the parent.
    QWidget *dialogParent() const;

    QWidget *parent_ = nullptr;
};

} // namespace platform
