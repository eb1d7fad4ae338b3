/*
 * Turns the text of a play script into a list of steps, and a step back into text for the log.
 * parse_script cuts the text at each ";" and hands the pieces in order to parse_step, which looks
 * the word up in kWords, checks the argument and fills in what that kind needs. The first piece
 * refused ends the parse with its error, so a caller gets the whole list or none of it. describe
 * names the kinds from the same table.
 */
#include "client/dev/harness/play_script/script.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brindlemar::client::play_script {

namespace {

using Kind = Step::Kind;

struct Word {
  std::string_view word;
  Kind kind;
  bool takes_text;
};
constexpr Word kWords[] = {
    {"press", Kind::Press, true}, {"key", Kind::Key, true},     {"type", Kind::Type, true},
    {"see", Kind::See, true},     {"absent", Kind::Absent, true}, {"match", Kind::Match, false},
    {"where", Kind::Where, false}, {"wait", Kind::Wait, true},  {"shot", Kind::Shot, true},
};

std::string_view word_of(Kind kind) {
  for (const Word& w : kWords)
    if (w.kind == kind) return w.word;
  return "?";
}

engine::Result<Step, std::string> parse_step(std::string_view text) {
  // Only the first colon divides the step, so "see:a:b" looks for the text "a:b".
  const auto colon = text.find(':');
  const std::string_view word = text.substr(0, colon);
  const auto known = std::find_if(std::begin(kWords), std::end(kWords), [&](const Word& w) { return w.word == word; });
  if (known == std::end(kWords)) return engine::fail(fmt::format("unknown step '{}'", text));
  // "press:" passes here, since it has its colon, and is refused by the empty-text check below.
  if (known->takes_text != (colon != std::string_view::npos))
    return engine::fail(fmt::format("step '{}' {}", text, known->takes_text ? "needs an argument" : "takes no argument"));
  Step step{known->kind, colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 1))};
  if (known->takes_text && step.text.empty()) return engine::fail(fmt::format("step '{}' needs an argument", text));
  if (step.kind == Kind::Key) {
    std::string_view key = step.text;
    if (const auto star = key.find('*'); star != std::string_view::npos) {
      const std::string_view count = key.substr(star + 1);
      const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), step.repeat);
      // from_chars stops at the first character that is no digit, so the end must be reached too:
      // "Enter*3x" is refused, not read as 3.
      if (ec != std::errc() || end != count.data() + count.size() || step.repeat == 0 || step.repeat > 64)
        return engine::fail(fmt::format("step '{}': a key repeats 1 to 64 times", text));
      key = key.substr(0, star);
    }
    if (std::find(std::begin(kScriptKeys), std::end(kScriptKeys), key) == std::end(kScriptKeys))
      return engine::fail(fmt::format("step '{}': unknown key", text));
    step.text = std::string(key);
  }
  if (step.kind == Kind::Wait) {
    const auto [end, ec] = std::from_chars(step.text.data(), step.text.data() + step.text.size(), step.seconds);
    // Written as a negated comparison so that NaN is refused as well; from_chars also reads "inf",
    // which the finite check stops.
    if (ec != std::errc() || end != step.text.data() + step.text.size() || !(step.seconds > 0.0) ||
        !std::isfinite(step.seconds))
      return engine::fail(fmt::format("step '{}': a wait is a positive number of seconds", text));
  }
  return step;
}

}  // namespace

engine::Result<std::vector<Step>, std::string> parse_script(std::string_view text) {
  std::vector<Step> steps;
  while (!text.empty()) {
    const auto end = text.find(';');
    auto step = parse_step(text.substr(0, end));
    if (!step) return engine::fail(std::move(step.error()));
    steps.push_back(std::move(*step));
    // A closing ";" leaves the text empty and ends the loop without a further step.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (steps.empty()) return engine::fail(std::string("the script has no steps"));
  return steps;
}

std::string describe(const Step& step) {
  if (step.text.empty()) return std::string(word_of(step.kind));
  if (step.kind == Kind::Key && step.repeat > 1) return fmt::format("key:{}*{}", step.text, step.repeat);
  return fmt::format("{}:{}", word_of(step.kind), step.text);
}

}  // namespace brindlemar::client::play_script
