// The start of the window's application object without a display, as over
// ssh: Qt would abort (status 134, with a hint to reinstall the
// application). While an object of this class lives, the platform's failure
// prints one line instead and ends the process with status 1; Qt's own
// messages of the platform's start are held back until finish(), so that
// they show only when the platform started after all.
#pragma once

class NoDisplay {
  public:
    NoDisplay();
    ~NoDisplay();
    NoDisplay(const NoDisplay &) = delete;
    NoDisplay &operator=(const NoDisplay &) = delete;

    // The platform has started: the held messages go out as usual.
    void finish();
};
