// The package table: its rows follow the partition and the repository text,
// and a double click shows a cached image's file.
#include "gui/AppController.h"

void AppController::filter() {
    session_.model().filter();
}

void AppController::didchange() {
    filter();
    updateButtons();
}

void AppController::doubleClick(const platform::TableView &sender) {
    const std::optional<QString> identifier = session_.model().packageAt(sender.clickedRow());
    if (identifier && cached(*identifier))
        desktop_.selectFile(cachePath(*identifier), QString());
}
