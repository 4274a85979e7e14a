#include "validate.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iomanip>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host_kit/failure.h"
#include "host_kit/floating_point_control.h"
#include "host_kit/hosted_instance.h"
#include "host_kit/names.h"
#include "validator/validation_tests.h"

namespace {

enum class Verdict { Passed, Failed, Skipped };

struct TestResult {
  std::string name;
  Verdict verdict = Verdict::Failed;
  std::vector<std::string> messages;
  double seconds = 0;
  // For a test whose child process crashed or hung among other tests: how
  // it went when run again in a child of its own.
  std::shared_ptr<const TestResult> alone;
};

const char* verdictName(Verdict verdict) {
  switch (verdict) {
  case Verdict::Passed: return "passed";
  case Verdict::Failed: return "failed";
  case Verdict::Skipped: return "skipped";
  }
  return "failed";
}

// Each test's own random stream: the same seed replays a test alone or among others.
std::uint64_t testSeed(std::uint64_t seed, const std::string& name) {
  std::uint64_t hash = 1469598103934665603ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return seed ^ hash;
}

// The tests --only and --skip leave, by their own names; the user's names match in any case.
std::vector<std::string> selectTests(const ValidateOptions& options) {
  std::vector<std::string> known;
  for (const ValidationTest& test : validationTests()) known.push_back(test.name);
  const auto named = [&](const std::vector<std::string>& names, const std::string& test) {
    for (const std::string& name : names)
      if (equalIgnoringCase(name, test)) return true;
    return false;
  };
  for (const std::vector<std::string>* names : {&options.only, &options.skip})
    for (const std::string& name : *names)
      if (!named(known, name))
        throw HostFailure(Failure::Usage, "no test is named \"" + name + "\"; the tests: " + joined(known));
  std::vector<std::string> selected;
  for (const std::string& name : known)
    if ((options.only.empty() || named(options.only, name)) && !named(options.skip, name)) selected.push_back(name);
  if (selected.empty()) throw HostFailure(Failure::Usage, "--only and --skip leave no test to run");
  return selected;
}

// Fails `report` when a call into the module during the test handed the
// thread back another floating-point control than it was called with (the
// host kit gave the thread its own back), or when the thread ends the test
// with another control than `before`, which it is given back.
void judgeFloatingPointControl(const FloatingPointControl& before, TestReport& report) {
  const ModeChanges& changes = modeChangesSeen();
  if (changes.count > 0)
    report.fail(changes.firstEntry + " handed the host's thread back another floating-point mode than it was called in: " +
                describeControlChange(changes.before, changes.after) +
                (changes.count > 1 ? " (" + std::to_string(changes.count) + " calls did)" : ""));
  forgetModeChanges();
  const FloatingPointControl after = readFloatingPointControl();
  if (!before.sameControl(after)) {
    report.fail("the module left the thread's floating-point mode changed: " + describeControlChange(before, after));
    writeFloatingPointControl(before);
  }
}

// What a step outside any call into the module, loading or unloading its
// library (`what`), did to the thread's floating-point control, which was
// `before`: empty for nothing, else a failure's message; the thread gets
// `before` back. A library's load notification, static constructors and
// destructors run there, and a host's thread computes under what they leave.
std::string modeChangeAcross(const FloatingPointControl& before, const std::string& what) {
  const FloatingPointControl after = readFloatingPointControl();
  if (before.sameControl(after)) return "";
  writeFloatingPointControl(before);
  return what + " changed the thread's floating-point mode (in its load notification, static constructors or "
                "destructors): " + describeControlChange(before, after);
}

// Runs the tests named in `names` in this process; `loaded` hears, once the
// module's library has loaded and before any test begins, of a mode change
// in its loading (failLoading reports it), `begins` of each test as it
// begins, `done` as it ends. The library is unloaded last. Returns the
// failure of unloading (empty for none), which the caller reports
// (failUnloading).
std::string runHere(const ValidateOptions& options, std::uint64_t seed, const std::vector<std::string>& names,
                    const OpenLibrary& open, const ValidationPlatform& platform,
                    const std::function<void(const std::string& failure)>& loaded,
                    const std::function<void(const std::string& name)>& begins,
                    const std::function<void(const TestResult&)>& done) {
  const FloatingPointControl beforeLoading = readFloatingPointControl();
  FloatingPointControl beforeUnloading = beforeLoading;
  {
    const auto start = std::chrono::steady_clock::now();
    const ModuleLibrary library = open(options.module);
    const std::string loading = modeChangeAcross(beforeLoading, "loading the module's library");
    if (!loading.empty()) loaded(loading);
    watchModeChanges(true);
    ValidationContext context;
    context.library = library;
    context.strictness = options.strictness;
    context.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (platform.countAllocations) context.allocations = platform.countAllocations(library);
    if (platform.countBlockingCalls) context.blockingCalls = platform.countBlockingCalls(library);
    if (platform.inspectBinary) context.inspectBinary = [&] { return platform.inspectBinary(library); };
    for (const ValidationTest& test : validationTests()) {
      if (std::find(names.begin(), names.end(), test.name) == names.end()) continue;
      begins(test.name);
      TestResult result{test.name, Verdict::Failed, {}, 0, nullptr};
      TestReport report;
      std::mt19937_64 random(testSeed(seed, test.name));
      const auto testStart = std::chrono::steady_clock::now();
      const FloatingPointControl control = readFloatingPointControl();
      forgetModeChanges();
      try {
        test.run(context, random, report);
      } catch (const std::exception& error) {
        report.fail(std::string("stopped: ") + error.what());
      }
      judgeFloatingPointControl(control, report);
      result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - testStart).count();
      result.verdict = report.failed() ? Verdict::Failed : report.skipped() ? Verdict::Skipped : Verdict::Passed;
      result.messages = report.messages();
      done(result);
    }
    beforeUnloading = readFloatingPointControl();
  } // the last copy of `library` unloads it
  return modeChangeAcross(beforeUnloading, "unloading the module's library");
}

// Fails, with `message` first, the test that answers for the library's
// loading: Binary when it ran, else the first test of `names`. Once a run,
// however many processes loaded the library.
void failLoading(std::map<std::string, TestResult>& results, const std::vector<std::string>& names,
                 const std::string& message) {
  const auto binary = std::find(names.begin(), names.end(), "Binary");
  const std::string& name = binary != names.end() ? *binary : names.front();
  TestResult& blamed = results[name];
  blamed.name = name;
  blamed.verdict = Verdict::Failed;
  blamed.messages.insert(blamed.messages.begin(), message);
}

// Fails, with `message`, the test that answers for the library's unloading:
// Lifecycle when it ran, else the last test of `names`.
void failUnloading(std::map<std::string, TestResult>& results, const std::vector<std::string>& names,
                   const std::string& message) {
  const auto lifecycle = std::find(names.begin(), names.end(), "Lifecycle");
  TestResult& blamed = results[lifecycle != names.end() ? *lifecycle : names.back()];
  blamed.verdict = Verdict::Failed;
  blamed.messages.push_back(message);
}

std::vector<std::string> childArguments(const ValidateOptions& options, std::uint64_t seed,
                                        const std::vector<std::string>& names) {
  std::vector<std::string> args = {"validate", options.module, "--strictness", std::to_string(options.strictness),
                                   "--seed", std::to_string(seed), "--child"};
  for (const std::string& name : names) {
    args.push_back("--only");
    args.push_back(name);
  }
  return args;
}

// A child that could not load the module prints "failure<TAB>CODE<TAB>MESSAGE"
// instead of results: its failure becomes the runner's.
void throwChildFailure(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream split(line);
    std::string kind, code, message;
    if (std::getline(split, kind, '\t') && kind == "failure" && std::getline(split, code, '\t') &&
        std::getline(split, message))
      throw HostFailure(static_cast<Failure>(std::stoi(code)), message);
  }
}

// What a child printed: its results by test name, the test it began last
// and did not finish (empty for none), what went wrong as it loaded and as it
// unloaded the module's library, and whether it came through the unloading.
struct ChildReport {
  std::map<std::string, TestResult> results;
  std::string unfinished;
  std::string loadFailure;
  std::vector<std::string> unloadFailures;
  bool unloaded = false;
};

ChildReport readChild(const std::string& output) {
  ChildReport report;
  std::map<std::string, std::vector<std::string>> messages;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() == 2 && fields[0] == "begin") report.unfinished = fields[1];
    if (fields.size() == 3 && fields[0] == "message") messages[fields[1]].push_back(fields[2]);
    if (fields.size() == 4 && fields[0] == "result") {
      TestResult result{fields[1], Verdict::Failed, messages[fields[1]], std::stod(fields[3]), nullptr};
      if (fields[2] == "passed") result.verdict = Verdict::Passed;
      if (fields[2] == "skipped") result.verdict = Verdict::Skipped;
      report.results[fields[1]] = result;
      report.unfinished.clear();
    }
    if (fields.size() == 2 && fields[0] == "load") report.loadFailure = fields[1];
    if (fields.size() == 2 && fields[0] == "unload") report.unloadFailures.push_back(fields[1]);
    if (fields.size() == 1 && fields[0] == "unloaded") report.unloaded = true;
  }
  return report;
}

// A child that gave every result goes on to unload the module's library,
// part of the module's life in a host: what went wrong there or after it
// (a crash, a hang, a mode change) fails Lifecycle when it ran there, else
// the child's last test. A module thread still running once the library's
// code is gone crashes the process after it said it unloaded.
void blameUnloading(const ChildRun& run, ChildReport& report, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (report.results.count(name) == 0) return;
  for (const std::string& failure : report.unloadFailures) failUnloading(report.results, names, failure);
  if (run.completed) return;
  failUnloading(report.results, names,
                "the test process " + run.ending +
                    (report.unloaded ? " after the module's library was unloaded (a thread the module started may "
                                       "have outlived its code)"
                                     : " as the module's library was unloaded"));
}

// The test `name` in a child of its own. What went wrong as the child loaded
// the module's library goes to `loadFailure` (the run blames it once), not
// to the test.
TestResult runAlone(const ValidateOptions& options, std::uint64_t seed, const std::string& name,
                    const ValidationPlatform& platform, std::string& loadFailure) {
  const ChildRun run = platform.runChild(childArguments(options, seed, {name}), options.timeoutSeconds);
  throwChildFailure(run.output);
  ChildReport report = readChild(run.output);
  loadFailure = report.loadFailure;
  blameUnloading(run, report, {name});
  if (report.results.count(name)) return report.results[name];
  return {name, Verdict::Failed, {"the test process " + run.ending}, 0, nullptr};
}

// The tests run in a child first, all of them. When that child crashes or
// hangs, the test it was in fails, however it goes when run again alone
// (which it reports beside); each test the child did not reach runs in a
// child of its own. A mode change as a child loads the library fails one
// test (failLoading), whichever children saw it.
std::vector<TestResult> runInChildren(const ValidateOptions& options, std::uint64_t seed,
                                      const std::vector<std::string>& names,
                                      const ValidationPlatform& platform) {
  const ChildRun all = platform.runChild(childArguments(options, seed, names), options.timeoutSeconds);
  throwChildFailure(all.output);
  ChildReport report = readChild(all.output);
  std::map<std::string, TestResult>& results = report.results;
  std::string loadFailure = report.loadFailure;
  blameUnloading(all, report, names);
  const bool othersRanFirst = !results.empty();
  if (!all.completed && names.size() == 1 && results.empty())
    results[names[0]] = {names[0], Verdict::Failed, {"the test process " + all.ending}, 0, nullptr};
  if (!all.completed) {
    for (const std::string& name : names) {
      if (results.count(name)) continue;
      std::string aloneLoadFailure;
      TestResult alone = runAlone(options, seed, name, platform, aloneLoadFailure);
      if (loadFailure.empty()) loadFailure = aloneLoadFailure;
      if (name != report.unfinished) {
        results[name] = alone;
        continue;
      }
      const char* const howAlone = alone.verdict == Verdict::Passed    ? "passes alone"
                                   : alone.verdict == Verdict::Skipped ? "is skipped alone"
                                                                       : "fails alone too";
      TestResult& failed = results[name] = {name, Verdict::Failed, {}, 0, nullptr};
      failed.messages.push_back("the test process " + all.ending +
                                (othersRanFirst ? " once the tests before it had run" : "") + "; " + howAlone);
      for (const std::string& message : alone.messages) failed.messages.push_back("alone: " + message);
      failed.alone = std::make_shared<const TestResult>(alone);
    }
  }
  if (!loadFailure.empty()) failLoading(results, names, loadFailure);
  std::vector<TestResult> ordered;
  for (const std::string& name : names)
    ordered.push_back(results.count(name) ? results[name]
                                          : TestResult{name, Verdict::Failed, {"the test process gave no result"}, 0,
                                                       nullptr});
  return ordered;
}

std::string withoutTabs(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

int runSelected(const ValidateOptions& options, std::ostream& out, std::ostream& err, const OpenLibrary& open,
                const ValidationPlatform& platform) {
  const std::vector<std::string> names = selectTests(options);
  const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}() * 4294967296ull + std::random_device{}();

  if (options.child) {
    if (platform.prepareChild) platform.prepareChild();
    try {
      const auto loaded = [&](const std::string& failure) { out << "load\t" << withoutTabs(failure) << std::endl; };
      const auto begins = [&](const std::string& name) { out << "begin\t" << name << std::endl; };
      const std::string unloading = runHere(options, seed, names, open, platform, loaded, begins,
                                            [&](const TestResult& result) {
        for (const std::string& message : result.messages)
          out << "message\t" << result.name << "\t" << withoutTabs(message) << "\n";
        out << "result\t" << result.name << "\t" << verdictName(result.verdict) << "\t" << result.seconds
            << std::endl;
      });
      if (!unloading.empty()) out << "unload\t" << withoutTabs(unloading) << std::endl;
    } catch (const HostFailure& failure) {
      out << "failure\t" << static_cast<int>(failure.failure) << "\t" << withoutTabs(failure.what()) << std::endl;
      return static_cast<int>(failure.failure);
    }
    // runHere has unloaded the library: a child that says so came through that too.
    out << "unloaded" << std::endl;
    return 0;
  }

  // The banner comes with the first result, once the module has loaded.
  bool bannerShown = false;
  std::vector<TestResult> results;
  const auto print = [&](const TestResult& result) {
    if (options.json) return;
    if (!bannerShown)
      out << "modhost validate " << options.module << ": strictness " << options.strictness << ", seed " << seed
          << "\n";
    bannerShown = true;
    out << std::left << std::setw(8) << verdictName(result.verdict) << std::setw(20) << result.name << std::fixed
        << std::setprecision(2) << result.seconds << " s\n";
    for (const std::string& message : result.messages) out << "        " << message << "\n";
    out.flush();
  };
  if (platform.runChild) {
    results = runInChildren(options, seed, names, platform);
    for (const TestResult& result : results) print(result);
  } else {
    // In this process the results are printed once the library has unloaded,
    // which may fail one of them.
    std::map<std::string, TestResult> byName;
    std::string loading;
    const std::string unloading = runHere(
        options, seed, names, open, platform, [&](const std::string& failure) { loading = failure; },
        [](const std::string&) {}, [&](const TestResult& result) { byName[result.name] = result; });
    if (!loading.empty()) failLoading(byName, names, loading);
    if (!unloading.empty()) failUnloading(byName, names, unloading);
    for (const std::string& name : names) {
      results.push_back(byName.at(name));
      print(results.back());
    }
  }

  int passed = 0, failed = 0, skipped = 0;
  for (const TestResult& result : results) {
    passed += result.verdict == Verdict::Passed;
    failed += result.verdict == Verdict::Failed;
    skipped += result.verdict == Verdict::Skipped;
  }
  std::ostringstream summary;
  summary << passed << " passed, " << failed << " failed";
  if (skipped > 0) summary << ", " << skipped << " skipped";
  if (options.json) {
    nlohmann::ordered_json tests = nlohmann::ordered_json::array();
    for (const TestResult& result : results) {
      tests.push_back({{"name", result.name}, {"result", verdictName(result.verdict)},
                       {"seconds", result.seconds}, {"messages", result.messages}});
      if (result.alone)
        tests.back()["alone"] = {{"result", verdictName(result.alone->verdict)},
                                 {"seconds", result.alone->seconds}, {"messages", result.alone->messages}};
    }
    const nlohmann::ordered_json document = {{"module", options.module}, {"strictness", options.strictness},
                                             {"seed", seed}, {"tests", tests}, {"passed", passed},
                                             {"failed", failed}, {"skipped", skipped}};
    out << document.dump(2) << "\n";
    err << summary.str() << "\n";
  } else {
    out << summary.str() << "\n";
  }
  return failed > 0 ? static_cast<int>(Failure::Validation) : 0;
}

} // namespace

int runValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err, const OpenLibrary& open,
                const ValidationPlatform& platform) {
  try {
    return runSelected(options, out, err, open, platform);
  } catch (const HostFailure& failure) {
    if (options.json && !options.child)
      out << nlohmann::ordered_json{{"module", options.module}, {"error", failure.what()}}.dump(2) << "\n";
    throw;
  }
}
