/*
 * Splits an argument list into options and operands by a program's option table, and builds the
 * help, version and usage error texts. parseCommandLine goes over the arguments twice: once for a
 * request for help or the version, then from left to right to collect the rest. In the second pass
 * the main loop and the lambda take share the index i, which take moves past the values it uses
 * up. Only the shape of the line is checked here; what a value means is left to the caller. Parsed
 * options point into the caller's table, so it must outlive them.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cstring>

#include "cli/console.h"
#include "engine/run/run_result.h"

#ifndef VANTREL_VERSION
// A build that defines this itself must give a quoted string, since versionText joins it to a
// std::string.
#define VANTREL_VERSION "0.96"
#endif

namespace vantrel {
namespace {

// Used for the help text only. The parser spells out "--help", 'h' and "--version" itself, so a
// change here must be made there too.
constexpr OptionSpec kHelp{'h', "help", nullptr, 0, "show this help, and exit"};
constexpr OptionSpec kVersion{0, "version", nullptr, 0, "show the program's version, and exit"};

// The column where descriptions start in --help.
constexpr std::size_t kDescriptionColumn = 24;

// An argument that reads as an option rather than a value: "-d", "--zero";
// not "-", "-1" or "-.5".
bool looksLikeOption(const std::string& text) {
  // "--" counts as an option too, so "-w --" is refused rather than taking "--" as the width.
  if (text.size() < 2 || text[0] != '-') return false;
  const char c = text[1];
  return c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string optionName(const OptionSpec& spec) { return std::string("--") + spec.longName; }

}  // namespace

// The pointer leads into the options vector, so adding another option may leave it dangling.
const GivenOption* CommandLine::find(const char* longName) const {
  for (const GivenOption& given : options)
    if (std::strcmp(given.spec->longName, longName) == 0) return &given;
  return nullptr;
}

// Adds the quotes and escapes nothing; usageError escapes the finished message.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::optional<CommandLine> parseCommandLine(const ProgramInfo& info,
                                            const std::vector<std::string>& args,
                                            std::string* problem, OperandTest isOperand) {
  CommandLine line;
  const auto refuse = [&](const std::string& why) -> std::optional<CommandLine> {
    *problem = why;
    return std::nullopt;
  };
  // --help and --version answer whatever else the line holds ("-h" among
  // short flags too, as in "-dh").
  const auto asksForHelp = [&](const std::string& arg) {
    if (arg == "--help") return true;
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return false;
    for (std::size_t k = 1; k < arg.size(); ++k) {
      if (arg[k] == 'h') return true;
      // In "-dh" the flag d lets the scan go on to h. An unknown letter ends it, so "-xh" is left
      // for the second pass to refuse.
      const auto spec = std::find_if(info.options.begin(), info.options.end(),
                                     [&](const OptionSpec& s) { return s.shortName == arg[k]; });
      // The rest of "-w4h" is a value, not more options.
      if (spec == info.options.end() || spec->values > 0) return false;
    }
    return false;
  };
  // This pass does not know which arguments are values, so "-w --help" shows the help instead of
  // complaining about -w. The first request wins, and returning here leaves options and operands
  // empty.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (asksForHelp(arg)) {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (arg == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
  }

  // Records `spec` as given under `spelling`, taking its values from
  // `inlineValue` (the rest of "-wN" or "--width=N", when there is one) and the
  // arguments after i.
  std::size_t i = 0;
  const auto take = [&](const OptionSpec& spec, const std::string& spelling,
                        const std::optional<std::string>& inlineValue) -> bool {
    // The lookup is by long name, so "-w 4 --width 8" is caught, and the message names the later
    // spelling.
    if (line.find(spec.longName)) {
      *problem = spelling + " is given twice";
      return false;
    }
    GivenOption given{&spec, spelling, {}};
    if (inlineValue) given.values.push_back(*inlineValue);
    // An inline value counts as the first: "--exact=1 2" takes 1 inline and fetches only 2 from
    // the next argument.
    while (static_cast<int>(given.values.size()) < spec.values) {
      if (i + 1 >= args.size()) {
        *problem = spelling + (spec.values == 2 ? " needs two values" : " needs a value");
        return false;
      }
      // Leaves i on the value just used, so the main loop's own step goes on behind it.
      const std::string& value = args[++i];
      if (looksLikeOption(value)) {
        *problem = spelling + ": expects a value, not the option " + quoted(value);
        return false;
      }
      given.values.push_back(value);
    }
    // Checked once both sources are in, so it covers "--width=" as well as an empty next argument.
    for (const std::string& value : given.values) {
      if (value.empty()) {
        *problem = spelling + ": the value is empty";
        return false;
      }
    }
    line.options.push_back(std::move(given));
    return true;
  };

  bool optionsEnded = false;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" and empty text are too short to be options. isOperand is asked before "--" is
    // recognised, so a test that accepted "--" would keep it from ending the options.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (isOperand && isOperand(arg))) {
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      // For "--width=4" equals is 7, and 7 - 2 = 5 characters give "width". Without '=' the count
      // is npos, which takes all the rest.
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      const auto spec = std::find_if(info.options.begin(), info.options.end(),
                                     [&](const OptionSpec& s) { return name == s.longName; });
      if (spec == info.options.end()) return refuse("unknown option " + quoted(arg));
      std::optional<std::string> inlineValue;
      if (equals != std::string::npos) {
        // Refuses "--difference=" with nothing after it too; take would otherwise store the text
        // as a value of the flag.
        if (spec->values == 0)
          return refuse(optionName(*spec) + " takes no value, not " +
                        quoted(arg.substr(equals + 1)));
        // For "--width=" this is an empty string, not a missing one, so take refuses it instead of
        // using the next argument.
        inlineValue = arg.substr(equals + 1);
      }
      if (!take(*spec, optionName(*spec), inlineValue)) return std::nullopt;
      continue;
    }
    // One or more short options: "-d", "-w4", "-dw 4".
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const auto spec = std::find_if(info.options.begin(), info.options.end(),
                                     [&](const OptionSpec& s) { return s.shortName == arg[k]; });
      // An unknown first letter quotes the whole argument, a later one only itself: "-dx" is
      // reported as '-x'.
      if (spec == info.options.end())
        return refuse("unknown option " + quoted(k == 1 ? arg : std::string("-") + arg[k]));
      const std::string spelling = std::string("-") + arg[k];
      if (spec->values == 0) {
        if (!take(*spec, spelling, std::nullopt)) return std::nullopt;
        continue;
      }
      // In "-dw4" w stands at k = 2, so the value is "4", from index 3 on. In "-dw" nothing is
      // left, and take uses the next argument.
      const std::optional<std::string> inlineValue =
          k + 1 < arg.size() ? std::optional<std::string>(arg.substr(k + 1)) : std::nullopt;
      if (!take(*spec, spelling, inlineValue)) return std::nullopt;
      // The rest of the argument was the value, so its letters must not be read as options.
      break;
    }
  }
  return line;
}

std::string helpText(const ProgramInfo& info) {
  std::string text = std::string("Usage: ") + info.name + " ";
  for (const char* c = info.usage; *c; ++c) {
    text += *c;
    // Continuation lines of the usage stand under its first word.
    if (*c == '\n') text.append(std::strlen("Usage: ") + std::strlen(info.name) + 1, ' ');
  }
  text += "\n";
  text += info.summary;
  text += "\n\n";
  std::vector<const OptionSpec*> all;
  for (const OptionSpec& spec : info.options) all.push_back(&spec);
  all.push_back(&kHelp);
  all.push_back(&kVersion);
  for (const OptionSpec* spec : all) {
    std::string left = "  ";
    left += spec->shortName ? std::string("-") + spec->shortName + ", " : std::string("    ");
    left += optionName(*spec);
    if (spec->valueName) left += std::string(" ") + spec->valueName;
    // The 2 keeps a gap of at least two blanks. "  -w, --width N" has 15 characters and fits; "
    // -e, --exact VALUE1 VALUE2" has 27, so its description starts on the next line.
    if (left.size() + 2 > kDescriptionColumn) {
      text += left + "\n";
      left.clear();
    }
    // Only ever pads: left is at most 22 characters long here, or empty after the clear.
    left.resize(kDescriptionColumn, ' ');
    for (const char* c = spec->description; *c; ++c) {
      left += *c;
      if (*c == '\n') left.append(kDescriptionColumn, ' ');
    }
    text += left + "\n";
  }
  // A null or empty epilogue also drops the blank line before it.
  if (info.epilogue && *info.epilogue) {
    text += "\n";
    text += info.epilogue;
  }
  return text;
}

std::string versionText(const char* program) {
  return std::string(program) + " (Vantrel) " + VANTREL_VERSION +
         "\n"
         "Copyright (c) 2026 The Vantrel developers\n"
         "License MIT: free to use, copy, change and pass on; there is NO WARRANTY.\n";
}

int usageError(const char* program, const std::string& problem) {
  // Only the problem is escaped; the line break and the hint are added afterwards and stay as they
  // are.
  writeText(StandardStream::Error, std::string(program) + ": " + printableName(problem) +
                                       "\nTry '" + program + " --help' for more information.\n");
  return kExitTrouble;
}

}  // namespace vantrel
