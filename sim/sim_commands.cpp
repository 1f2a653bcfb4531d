/*
 * Turns one line of text into an action on one phone and a one-line answer. The line is split at
 * white space, the exact verb picks a handler, and the handler lets named_phone take an optional
 * leading number off its words before it judges the rest. A phone is touched only after its
 * arguments have passed.
 */
#include "sim_commands.h"

#include <sstream>

namespace qsim {
namespace {

struct Command {
    std::string verb;
    std::vector<std::string> words;
};

Command split(const std::string &line) {
    std::istringstream in(line);
    Command command;
    in >> command.verb;
    // Runs of blanks separate words like a single one; a blank line leaves the verb empty and ends
    // as an unknown command.
    for (std::string word; in >> word;)
        command.words.push_back(word);
    return command;
}

bool is_number(const std::string &word) {
    // Three digits at most keep std::stoul below from overflowing. "1000" therefore stays among
    // the words, and the handler rejects it there.
    return !word.empty() && word.size() < 4 &&
           word.find_first_not_of("0123456789") == std::string::npos;
}

// The phone a command names with its first word, if that word is a number; the word is used up.
Phone *named_phone(std::vector<std::string> &words, const std::vector<Phone *> &phones,
                   std::string &error) {
    unsigned k = 1;
    if (!words.empty() && is_number(words.front())) {
        k = static_cast<unsigned>(std::stoul(words.front()));
        words.erase(words.begin());
    }
    // 0 must be caught before k - 1 wraps around. With an empty phone list even the default 1
    // fails here.
    if (k == 0 || k > phones.size()) {
        error = "error: no phone " + std::to_string(k);
        return nullptr;
    }
    return phones[k - 1];
}

std::string describe(const Phone &phone, const char *what) {
    return std::string("ok ") + what + " " + phone.port_path();
}

std::string unplug(std::vector<std::string> words, const std::vector<Phone *> &phones) {
    std::string error;
    Phone *phone = named_phone(words, phones, error);
    if (!phone)
        return error;
    if (!words.empty())
        return "error: unplug takes a phone number only";
    if (!phone->unplug())
        return "error: phone on " + phone->port_path() + " is unplugged already";
    return describe(*phone, "unplugged");
}

std::string plug(std::vector<std::string> words, const std::vector<Phone *> &phones) {
    std::string error;
    Phone *phone = named_phone(words, phones, error);
    if (!phone)
        return error;
    Mode mode = Mode::Runtime;
    if (words.size() == 1 && (words[0] == "runtime" || words[0] == "dfu"))
        mode = words[0] == "dfu" ? Mode::Dfu : Mode::Runtime;
    else if (!words.empty())
        return "error: plug takes a phone number and runtime or dfu";
    if (!phone->plug(mode))
        return "error: phone on " + phone->port_path() + " is plugged in already";
    return describe(*phone, mode == Mode::Dfu ? "plugged in DFU mode" : "plugged in run-time mode");
}

} // namespace

std::string run_command(const std::string &line, const std::vector<Phone *> &phones) {
    Command command = split(line);
    if (command.verb == "unplug")
        return unplug(command.words, phones);
    if (command.verb == "plug")
        return plug(command.words, phones);
    return "error: unknown command: " + line;
}

} // namespace qsim
