#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/console.h"
#include "engine/io/errno_reason.h"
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

std::string optionName(const OptionSpec& declared) { return std::string("--") + declared.longName; }

// The columns --help fills at most: a line of 80 would leave an 80-column
// terminal's cursor past its edge.
constexpr std::size_t kHelpWidth = 79;

// How many single-character edits (an insertion, a deletion, a change, two
// neighbours swapped) make `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// Every long option of `info`, --help and --version among them.
std::vector<const OptionSpec*> longOptions(const ProgramInfo& info) {
  std::vector<const OptionSpec*> all;
  for (const OptionSpec& declared : info.options) all.push_back(&declared);
  all.push_back(&kHelp);
  all.push_back(&kVersion);
  return all;
}

// The long option that `name` (without its dashes and any "=VALUE") names,
// as getopt_long finds it: the option of that name, else the one option it
// is the start of. nullptr, saying why in *problem, when it names none or
// more than one; `arg` is the argument as the user wrote it.
const OptionSpec* findLongOption(const ProgramInfo& info, const std::string& name,
                                 const std::string& arg, std::string* problem) {
  const std::vector<const OptionSpec*> all = longOptions(info);
  std::vector<const OptionSpec*> starts;
  for (const OptionSpec* declared : all) {
    if (name == declared->longName) return declared;
    if (!name.empty() && std::strncmp(declared->longName, name.c_str(), name.size()) == 0)
      starts.push_back(declared);
  }
  if (starts.size() == 1) return starts.front();
  if (starts.size() > 1) {
    std::string choices;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      if (k > 0) choices += k + 1 == starts.size() ? " or " : ", ";
      choices += quoted(optionName(*starts[k]));
    }
    *problem = "ambiguous option " + quoted(arg) + ": " + choices;
    return nullptr;
  }
  // The nearest name, when a slip of a key or two away: a long option's
  // name allows one edit per four letters, and at least one.
  const OptionSpec* nearest = nullptr;
  std::size_t best = 0;
  for (const OptionSpec* declared : all) {
    const std::size_t distance = editDistance(name, declared->longName);
    const std::size_t allowed = std::max<std::size_t>(1, std::strlen(declared->longName) / 4);
    if (distance <= allowed && (nearest == nullptr || distance < best)) {
      nearest = declared;
      best = distance;
    }
  }
  *problem = "unknown option " + quoted(arg);
  if (nearest) *problem += "; did you mean " + quoted(optionName(*nearest)) + "?";
  return nullptr;
}

// `line` cut to at most kHelpWidth columns at its spaces; what is cut off
// goes on lines of its own that start at column `indent`.
void appendWrapped(std::string* text, std::string line, std::size_t indent) {
  while (line.size() > kHelpWidth) {
    std::size_t cut = line.rfind(' ', kHelpWidth);
    // A word too long to cut stays whole; so does the leading indent.
    const std::size_t leading = line.find_first_not_of(' ');
    if (cut == std::string::npos || leading == std::string::npos || cut <= leading) break;
    std::size_t end = cut;
    while (end > 0 && line[end - 1] == ' ') --end;
    *text += line.substr(0, end) + "\n";
    line = std::string(indent, ' ') + line.substr(line.find_first_not_of(' ', cut));
  }
  *text += line + "\n";
}

// `block` (lines separated by "\n") as help lines of at most kHelpWidth
// columns, each line that is too long cut at a space. What is cut off a
// line that goes on into the next (the next has the same indent and the
// cut line does not end a sentence) is put in front of the next, so that a
// paragraph stays one; anything else goes on a line of its own, indented
// like the line it came from, or at `hangingIndent` where that is more.
std::string wrapBlock(const std::string& block, std::size_t hangingIndent) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= block.size()) {
    const std::size_t end = block.find('\n', start);
    if (end == std::string::npos) {
      if (start < block.size()) lines.push_back(block.substr(start));
      break;
    }
    lines.push_back(block.substr(start, end - start));
    start = end + 1;
  }
  const auto indentOf = [](const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
  };
  std::string text;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string& line = lines[k];
    const std::size_t indent = std::max(indentOf(line), hangingIndent);
    const bool last = k + 1 == lines.size();
    if (line.size() > kHelpWidth && !last) {
      std::string& next = lines[k + 1];
      const std::size_t cut = line.rfind(' ', kHelpWidth);
      const char end = line.back();
      const bool goesOn = end != '.' && end != ':' && !next.empty() && indentOf(next) == indent &&
                          next.size() > indent;
      if (goesOn && cut != std::string::npos && cut > indentOf(line)) {
        std::size_t keep = cut;
        while (keep > 0 && line[keep - 1] == ' ') --keep;
        next = std::string(indent, ' ') + line.substr(line.find_first_not_of(' ', cut)) + " " +
               next.substr(indent);
        line.resize(keep);
      }
    }
    appendWrapped(&text, line, indent);
  }
  return text;
}

}  // namespace

const GivenOption* CommandLine::find(const char* longName) const {
  for (const GivenOption& given : options)
    if (std::strcmp(given.declared->longName, longName) == 0) return &given;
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
  // A long option answers when it names --help or --version, "--he" and
  // "--vers" among them.
  const auto namesLong = [&](const std::string& arg, const OptionSpec& which) {
    if (arg.size() < 3 || arg[0] != '-' || arg[1] != '-') return false;
    std::string ignored;
    return findLongOption(info, arg.substr(2, arg.find('=') - 2), arg, &ignored) == &which;
  };
  const auto asksForHelp = [&](const std::string& arg) {
    if (namesLong(arg, kHelp)) return true;
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return false;
    for (std::size_t k = 1; k < arg.size(); ++k) {
      if (arg[k] == 'h') return true;
      const auto declared =
          std::find_if(info.options.begin(), info.options.end(),
                       [&](const OptionSpec& s) { return s.shortName == arg[k]; });
      // The rest of "-w4h" is a value, not more options.
      if (declared == info.options.end() || declared->values > 0) return false;
    }
    return false;
  };
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (asksForHelp(arg)) {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (namesLong(arg, kVersion)) {
      line.action = CommandLine::Action::Version;
      return line;
    }
  }

  // Records `declared` as given under `spelling`, taking its values from
  // `inlineValue` (the rest of "-wN" or "--width=N", when there is one) and the
  // arguments after i.
  std::size_t i = 0;
  const auto take = [&](const OptionSpec& declared, const std::string& spelling,
                        const std::optional<std::string>& inlineValue) -> bool {
    if (line.find(declared.longName)) {
      *problem = spelling + " is given twice";
      return false;
    }
    GivenOption given{&declared, spelling, {}};
    if (inlineValue) given.values.push_back(*inlineValue);
    while (static_cast<int>(given.values.size()) < declared.values) {
      if (i + 1 >= args.size()) {
        *problem = spelling + (declared.values == 2 ? " needs two values" : " needs a value");
        return false;
      }
      const std::string& value = args[++i];
      if (looksLikeOption(value)) {
        *problem = spelling + ": expects a value, not the option " + quoted(value);
        return false;
      }
      given.values.push_back(value);
    }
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
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      std::string why;
      const OptionSpec* declared = findLongOption(info, name, arg.substr(0, equals), &why);
      if (declared == nullptr) return refuse(why);
      std::optional<std::string> inlineValue;
      if (equals != std::string::npos) {
        if (declared->values == 0)
          return refuse(optionName(*declared) + " takes no value, not " +
                        quoted(arg.substr(equals + 1)));
        inlineValue = arg.substr(equals + 1);
      }
      if (!take(*declared, optionName(*declared), inlineValue)) return std::nullopt;
      continue;
    }
    // One or more short options: "-d", "-w4", "-dw 4".
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const auto declared =
          std::find_if(info.options.begin(), info.options.end(),
                       [&](const OptionSpec& s) { return s.shortName == arg[k]; });
      if (declared == info.options.end())
        return refuse("unknown option " + quoted(k == 1 ? arg : std::string("-") + arg[k]));
      const std::string spelling = std::string("-") + arg[k];
      if (declared->values == 0) {
        if (!take(*declared, spelling, std::nullopt)) return std::nullopt;
        continue;
      }
      const std::optional<std::string> inlineValue =
          k + 1 < arg.size() ? std::optional<std::string>(arg.substr(k + 1)) : std::nullopt;
      if (!take(*declared, spelling, inlineValue)) return std::nullopt;
      break;
    }
  }
  return line;
}

std::string helpText(const ProgramInfo& info) {
  std::string usage = std::string("Usage: ") + info.name + " ";
  const std::size_t usageIndent = usage.size();
  for (const char* c = info.usage; *c; ++c) {
    usage += *c;
    // Continuation lines of the usage stand under its first word.
    if (*c == '\n') usage.append(usageIndent, ' ');
  }
  // A usage line cut in two goes on under its own first word, not into the
  // next one, which is another form of the command.
  std::string text;
  std::size_t start = 0;
  while (start <= usage.size()) {
    const std::size_t end = std::min(usage.find('\n', start), usage.size());
    appendWrapped(&text, usage.substr(start, end - start), usageIndent + 2);
    start = end + 1;
  }
  text += wrapBlock(info.summary, 0);
  text += "\n";
  std::string options;
  for (const OptionSpec* declared : longOptions(info)) {
    std::string left = "  ";
    left +=
        declared->shortName ? std::string("-") + declared->shortName + ", " : std::string("    ");
    left += optionName(*declared);
    if (declared->valueName) left += std::string(" ") + declared->valueName;
    if (left.size() + 2 > kDescriptionColumn) {
      options += left + "\n";
      left.clear();
    }
    left.resize(kDescriptionColumn, ' ');
    for (const char* c = declared->description; *c; ++c) {
      left += *c;
      if (*c == '\n') left.append(kDescriptionColumn, ' ');
    }
    options += left + "\n";
  }
  text += wrapBlock(options, kDescriptionColumn);
  if (info.epilogue && *info.epilogue) {
    text += "\n";
    text += wrapBlock(info.epilogue, 0);
  }
  return text;
}

std::string versionText(const char* program) {
  return std::string(program) + " (Vantrel) " + VANTREL_VERSION +
         "\n"
         "Copyright (c) 2026 The Vantrel developers\n"
         "License MIT: free to use, copy, change and pass on; there is NO WARRANTY.\n";
}

int finishStandardOutput(const char* program, int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int error = errno;
  std::clearerr(stdout);
  writeText(StandardStream::Error,
            std::string(program) + ": cannot write standard output" +
                (error != 0 ? ": " + reasonFromErrno(error) : std::string()) + "\n");
  return kExitWriteFailed;
}

int answerHelp(const ProgramInfo& info) {
  writeText(StandardStream::Output, helpText(info));
  return finishStandardOutput(info.name, kExitFound);
}

int answerVersion(const char* program) {
  writeText(StandardStream::Output, versionText(program));
  return finishStandardOutput(program, kExitFound);
}

int usageError(const char* program, const std::string& problem) {
  // Only the problem is escaped; the line break and the hint are added afterwards and stay as they
  // are.
  writeText(StandardStream::Error, std::string(program) + ": " + printableName(problem) +
                                       "\nTry '" + program + " --help' for more information.\n");
  return kExitTrouble;
}

}  // namespace vantrel
