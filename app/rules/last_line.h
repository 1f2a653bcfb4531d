// The last line a tool wrote, from its output as it arrives in pieces: what a
// failure alert quotes, since a tool names its error last.
#pragma once

#include <QString>

class LastLine {
  public:
    // The next piece of the output, as text.
    void append(const QString &text);
    // The last line that holds more than blanks, the unfinished one included,
    // without blanks around it; empty when there is none.
    QString text() const;

  private:
    QString last_;    // the last finished line that holds more than blanks
    QString current_; // the line still being written
};
