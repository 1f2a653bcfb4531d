// The Trusted Keys window: every key whose signatures count, with the user's
// own to add from a key file and to remove. A tool window beside the main
// window, not modal, that follows the keys each time they are read again;
// its file dialog, questions and alerts go through the desktop, as the main
// window's do.
#pragma once

#include "core/TrustedKeys.h"
#include "core/TrustedKeysModel.h"
#include "platform/Desktop.h"

#include <QDialog>
#include <memory>
#include <vector>

namespace Ui {
class TrustedKeysWindow;
}

class TrustedKeysWindow : public QDialog {
    Q_OBJECT
  public:
    // The keys and the desktop must outlive the window.
    TrustedKeysWindow(TrustedKeys &keys, platform::Desktop &desktop, QWidget *parent);
    ~TrustedKeysWindow() override;

    // Shows the window, or brings it to the front when it shows already.
    void present();

  private:
    // Add Key…: a file, its keys read, the user's confirmation, the keys kept.
    void addKey();
    void confirmAdd(const QString &file, const std::vector<key_listing::Key> &keys,
                    const QString &error);
    void cannotAdd(const QString &file, const QString &why);
    // Remove: the selected user key, after a question.
    void removeKey();
    // The selected row's key; none when no row is selected.
    const TrustedKeys::Entry *selectedEntry() const;
    // The key chosen before the list was read again is chosen again.
    void reselect();
    void updateButtons();
    void setBusy(bool busy);

    std::unique_ptr<Ui::TrustedKeysWindow> ui_;
    TrustedKeys &keys_;
    platform::Desktop &desktop_;
    TrustedKeysModel model_;
    QString chosen_;    // the fingerprint of the key the user chose, kept across listings
    bool busy_ = false; // while a chosen file is read or kept
};
