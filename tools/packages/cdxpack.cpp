// cdxpack: the packaging tool of component packages.
//
//   cdxpack keygen KEYDIR                  writes verify.key, decrypt.key and sign.key
//   cdxpack build KEYDIR DESCRIPTION OUT   builds one package, signed with KEYDIR/sign.key and
//                                          encrypted to KEYDIR/decrypt.key
//   cdxpack update-keygen KEYDIR           writes update.key (shipped beside the program) and
//                                          update-sign.key (kept by whoever publishes installers)
//   cdxpack sign-installer KEYDIR FILE     writes FILE.sig: FILE signed with KEYDIR/update-sign.key,
//                                          the detached signature the update check asks for
//
// A description has one item per line ('#' starts a comment):
//   module NAME [mark M]
//   class {CLSID} [cat C] [ver V] [name NAME|0xHASH] [flags F] [required 0|1] [deps A,B,...]
// where a dependency is a class name or 0x followed by its name hash.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "vintrop/components/package_writer.hpp"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, bool secret) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (secret) ::chmod(path.c_str(), 0600);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::uint32_t number(const std::string& text) {
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
}

std::uint32_t name_or_hash(const std::string& text) {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) return number(text);
  return vintrop::class_name_hash(tess::utf8_to_utf16(text));
}

struct description {
  std::string module;
  std::uint8_t mark = 0;
  std::vector<vintrop::class_desc> classes;
};

description parse_description(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  description out;
  std::string line;
  for (int number_of_line = 1; std::getline(in, line); ++number_of_line) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    const auto fail = [&](const std::string& what) {
      throw std::runtime_error(path.string() + ":" + std::to_string(number_of_line) + ": " + what);
    };
    if (kind == "module") {
      if (!(words >> out.module)) fail("module without a name");
    } else if (kind == "class") {
      std::string id;
      words >> id;
      const auto clsid = parse_guid(id);
      if (!clsid) fail("not a CLSID: " + id);
      vintrop::class_desc desc;
      desc.clsid = *clsid;
      out.classes.push_back(desc);
    } else {
      fail("unknown item: " + kind);
    }
    for (std::string key, value; words >> key >> value;) {
      if (kind == "module" && key == "mark") {
        out.mark = static_cast<std::uint8_t>(number(value));
        continue;
      }
      if (kind != "class") fail("unknown field: " + key);
      auto& desc = out.classes.back();
      if (key == "cat")
        desc.category = number(value);
      else if (key == "ver")
        desc.version = number(value);
      else if (key == "name")
        desc.name_hash = name_or_hash(value);
      else if (key == "flags")
        desc.flags = number(value);
      else if (key == "required")
        desc.required = number(value) != 0;
      else if (key == "deps") {
        std::istringstream items(value);
        for (std::string item; std::getline(items, item, ',');)
          if (!item.empty()) desc.dependencies.push_back(name_or_hash(item));
      } else
        fail("unknown field: " + key);
    }
  }
  return out;
}

// Writes a new key set into `folder` under the names given; an empty name skips that key.
void write_keys(const std::filesystem::path& folder, const char* verify, const char* decrypt,
                const char* sign) {
  std::filesystem::create_directories(folder);
  const auto keys = vintrop::generate_package_keys();
  write_file(folder / verify, keys.verify, false);
  if (*decrypt) write_file(folder / decrypt, keys.decrypt, true);
  write_file(folder / sign, keys.sign, true);
}

int run(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "keygen") {
    write_keys(args[1], "verify.key", "decrypt.key", "sign.key");
    return 0;
  }
  if (args.size() == 4 && args[0] == "build") {
    const std::filesystem::path keys = args[1];
    const auto desc = parse_description(args[2]);
    const auto payload = vintrop::encode_package_payload(desc.module, desc.mark, desc.classes);
    write_file(args[3],
               vintrop::build_package(payload, read_file(keys / "decrypt.key"), read_file(keys / "sign.key")),
               false);
    return 0;
  }
  if (args.size() == 2 && args[0] == "update-keygen") {
    write_keys(args[1], "update.key", "", "update-sign.key");
    return 0;
  }
  if (args.size() == 3 && args[0] == "sign-installer") {
    const std::filesystem::path installer = args[2];
    const auto signature = vintrop::sign_raw(read_file(installer),
                                             read_file(std::filesystem::path(args[1]) / "update-sign.key"));
    write_file(installer.string() + ".sig", {signature.begin(), signature.end()}, false);
    return 0;
  }
  std::fprintf(stderr,
               "usage: cdxpack keygen KEYDIR | cdxpack build KEYDIR DESCRIPTION OUT | cdxpack update-keygen "
               "KEYDIR | cdxpack sign-installer KEYDIR FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run({argv + 1, argv + argc});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cdxpack: %s\n", e.what());
    return 1;
  }
}
