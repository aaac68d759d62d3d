// Random bytes that are mostly numbers as text, as saves write them and as
// they are not quite: every form a number may take (signs, fractions,
// exponents, leading zeros, more digits than a double holds), in ASCII and
// UTF-16LE, between separators, letters, points, signs and binary bytes, so
// that every rule of a whole number meets its edge cases.
#ifndef VANTREL_TESTS_HUNT_TEXT_SOUP_H_
#define VANTREL_TESTS_HUNT_TEXT_SOUP_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace vantrel {

inline std::string textSoup(std::mt19937_64& random, std::size_t pieces) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto digits = [&](std::size_t most) {
    std::string d;
    const std::size_t n = 1 + pick(most);
    for (std::size_t k = 0; k < n; ++k) d += static_cast<char>('0' + pick(10));
    return d;
  };
  const std::string separators[] = {" ",
                                    ", ",
                                    "\": ",
                                    "\n",
                                    "=",
                                    "",
                                    ".",
                                    "-",
                                    "+",
                                    "e",
                                    "E",
                                    "x",
                                    "_",
                                    "..",
                                    "e-",
                                    "1.",
                                    std::string(1, '\0')};
  std::string out;
  for (std::size_t k = 0; k < pieces; ++k) {
    std::string number;
    switch (pick(8)) {
      case 0:
        if (pick(3) == 0) number += '-';
        number += digits(6);
        break;
      case 1:
        number += pick(2) ? '+' : '-';
        number += digits(20);
        number += '.';
        number += digits(25);
        break;
      case 2:
        number += digits(8);
        number += pick(2) ? 'e' : 'E';
        number += pick(2) ? '-' : '+';
        number += digits(3);
        break;
      case 3:
        number += '0';
        number += digits(4);
        if (pick(2)) {
          number += '.';
          number += digits(3);
        }
        break;
      case 4:
        number += digits(70);
        break;
      case 5:
        for (std::size_t b = pick(6); b > 0; --b) number += static_cast<char>(pick(256));
        break;
      default:
        number += digits(7);
        number += '.';
        number += digits(3);
        break;
    }
    if (pick(5) == 0) {
      std::string wide;
      for (const char c : number) wide += c;
      wide += pick(9) == 0 ? 'x' : '\0';
      number = wide;
    }
    out += number;
    out += separators[pick(sizeof separators / sizeof *separators)];
  }
  return out;
}

}  // namespace vantrel

#endif  // VANTREL_TESTS_HUNT_TEXT_SOUP_H_
