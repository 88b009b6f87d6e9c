// zelvaquip-release: makes the signer's key pair and publishes a page build
// as a signed release into the folder the sync server serves.
//
//   zelvaquip-release keygen <private-key-file>
//   zelvaquip-release public-key <private-key-file>
//   zelvaquip-release publish --key <file> --page <dir> --releases <dir>
//       --target <version> [--target <version>...] --sequence <n>
//       [--app-id <id>] [--notes <file>]

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/build_config.h"
#include "ota/publisher.h"

namespace {

// Status 2 marks a wrong command line, while Fail returns 1 for a bad value or a step that did not
// work.
int Usage() {
  std::cerr << "usage:\n"
               "  zelvaquip-release keygen <private-key-file>\n"
               "  zelvaquip-release public-key <private-key-file>\n"
               "  zelvaquip-release publish --key <file> --page <dir> --releases <dir>\n"
               "      --target <version> [--target <version>...] --sequence <n>\n"
               "      [--app-id <id>] [--notes <file>]\n";
  return 2;
}

int Fail(const std::string& text) {
  std::cerr << "zelvaquip-release: " << text << "\n";
  return 1;
}

int Publish(const std::vector<std::string>& args) {
  zq::ota::PublishOptions options;
  options.app_id = std::string(zq::build::kAppId);
  std::string key_file, notes_file, sequence;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    // Each flag takes a value, so one left alone at the end is a usage error. In "--key --page x"
    // the key file becomes "--page", and x is then the flag without a value.
    if (i + 1 >= args.size()) return Usage();
    const std::string& value = args[++i];
    if (flag == "--key")
      key_file = value;
    else if (flag == "--page")
      options.page = value;
    else if (flag == "--releases")
      options.releases = value;
    else if (flag == "--target")
      options.targets.push_back(value);
    else if (flag == "--sequence")
      sequence = value;
    else if (flag == "--app-id")
      options.app_id = value;
    else if (flag == "--notes")
      notes_file = value;
    else
      return Usage();
  }
  // The sequence stays text up to here so that a missing one can be told from a given 0.
  if (key_file.empty() || options.page.empty() || options.releases.empty() || sequence.empty()) {
    return Usage();
  }
  try {
    size_t used = 0;
    // stoll stops at the first character that does not fit: "12x" gives 12 with used at 2 against
    // a size of 3, and is refused. Text without a number and values out of range throw, and the
    // catch gives the same message.
    options.sequence = std::stoll(sequence, &used);
    if (used != sequence.size()) return Fail("the sequence must be a whole number");
  } catch (...) {
    return Fail("the sequence must be a whole number");
  }
  auto seed = zq::ota::ReadPrivateKey(key_file);
  if (!seed) return Fail(seed.message());
  options.seed = std::move(seed).value();
  if (!notes_file.empty()) {
    std::ifstream notes(notes_file);
    if (!notes) return Fail("cannot read " + notes_file);
    for (std::string line; std::getline(notes, line);) {
      // Blank lines add no entry, nor does a lone carriage return left by CRLF line ends. Other
      // lines are kept as they stand.
      if (line.find_first_not_of(" \t\r") != std::string::npos) options.changes.push_back(line);
    }
  }
  // The qualifier selects the library's function over the one being defined here.
  auto published = zq::ota::Publish(options);
  if (!published) return Fail(published.message());
  std::cout << published.value() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  std::string command = args.front();
  args.erase(args.begin());
  // The argument count is part of the condition, so a wrong count falls through to Usage at the
  // end.
  if (command == "keygen" && args.size() == 1) {
    zq::ota::KeyPair pair = zq::ota::GenerateKeyPair();
    // The seed is stored before the public key is printed, so a refused write never shows a key
    // whose seed is lost.
    if (auto wrote = zq::ota::WritePrivateKey(args[0], pair.seed); !wrote) {
      return Fail(wrote.message());
    }
    // The public key goes into the build: -DZQ_UPDATE_PUBLIC_KEY=<this>.
    std::cout << pair.public_key << "\n";
    return 0;
  }
  if (command == "public-key" && args.size() == 1) {
    // The public key is derived again from the stored seed, so the key file alone is enough to
    // recover it.
    auto seed = zq::ota::ReadPrivateKey(args[0]);
    if (!seed) return Fail(seed.message());
    auto key = zq::ota::PublicKeyOf(seed.value());
    if (!key) return Fail(key.message());
    std::cout << key.value() << "\n";
    return 0;
  }
  if (command == "publish") return Publish(args);
  return Usage();
}
