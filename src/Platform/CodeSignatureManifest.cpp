/*
 * Builds the manifest text that CodeSignature signs and compares, by walking a bundle's tree
 * through open descriptors without following links. TreeWalker recurses folder by folder and turns
 * each item into one line keyed by its percent-encoded path; manifestOf sorts those lines by path
 * and puts the header in front. entryNames and refuseUnsafeMode serve both the walk and the
 * signature code, and firstDifference with decodedPath turns a mismatch back into a readable
 * message.
 */
#include "Platform/CodeSignatureManifest.h"

#include "Platform/CodeSignature.h"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace Platform::CodeSignature {
namespace {

// Deeper trees are refused rather than walked: each level holds one open descriptor.
constexpr int maxDepth = 128;
// Files are hashed in reads of at most one MiB, so memory stays bounded whatever a file's size.
constexpr size_t readChunk = 1 << 20;

// Messages show the decoded path, so a name with a space reads as it is rather than with "%20".
[[noreturn]] void fail(const std::string& reason, const std::string& encodedPath) {
    throw Failure(reason + ": " + decodedPath(encodedPath));
}

[[noreturn]] void failErrno(const char* action, const std::string& encodedPath) {
    fail(std::string(action) + " (" + std::strerror(errno) + ")", encodedPath);
}

bool isPlainByte(unsigned char c) {
    // Space, '%' and newline are absent from this set, so an encoded path never splits a manifest
    // line into extra fields or lines, and a literal '%' always appears as "%25", which keeps
    // decoding unambiguous.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~/+@,=:", c) != nullptr;
}

std::string encoded(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        // The zero check is needed because strchr also finds the string's terminating zero, which
        // would count byte 0 as plain; it is encoded as "%00" instead.
        if (c != 0 && isPlainByte(c)) {
            out += static_cast<char>(c);
        } else {
            // Each other byte becomes '%' and two upper-case hex digits, for example a space 0x20
            // as "%20".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Only upper-case digits count, as encoded writes them; anything else gives -1 and is left
// undecoded.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string hexDigest(const unsigned char* digest, unsigned length) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

std::string sha256OfFile(int folder, const char* name, const struct stat& listed, const std::string& path) {
    // The file is opened after it was listed, so O_NOFOLLOW refuses a link swapped in meanwhile
    // and O_NONBLOCK keeps a swapped-in fifo from blocking the open.
    const Descriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        failErrno("cannot open file", path);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0)
        failErrno("cannot read file status", path);
    // The item must still be the regular file that was listed.
    if (!S_ISREG(opened.st_mode) || opened.st_ino != listed.st_ino || opened.st_dev != listed.st_dev)
        fail("file changed while reading", path);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        fail("cannot hash file", path);
    std::vector<unsigned char> buffer(readChunk);
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failErrno("cannot read file", path);
        if (count == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(count));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        fail("cannot hash file", path);
    return hexDigest(digest, length);
}

std::string linkTarget(int folder, const char* name, const struct stat& listed, const std::string& path) {
    // One byte more than the size fstatat reported; for a five-byte target the buffer holds six,
    // so readlinkat filling all six means the target grew since it was listed.
    std::string target(static_cast<size_t>(listed.st_size) + 1, '\0');
    const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
    if (length < 0)
        failErrno("cannot read link", path);
    if (static_cast<size_t>(length) >= target.size())
        fail("link changed while reading", path);
    target.resize(static_cast<size_t>(length));
    return target;
}

struct Item {
    std::string path; // encoded
    std::string line;
};

class TreeWalker {
public:
    std::vector<Item> walk(int bundleFolder) {
        walkFolder(bundleFolder, std::string(), 0);
        // Moving out leaves the walker empty, so each TreeWalker is meant for one walk.
        return std::move(items_);
    }

private:
    void walkFolder(int folder, const std::string& prefix, int depth) {
        // Depth 0 is the bundle folder itself, so folders up to 128 levels below it are walked and
        // the next level fails.
        if (depth > maxDepth)
            fail("folders nested too deeply", prefix);
        for (const std::string& name : entryNames(folder, prefix)) {
            const std::string path = prefix.empty() ? encoded(name) : prefix + "/" + encoded(name);
            // Paths are compared in encoded form; the signature folder's name has only plain
            // bytes, so it matches just that one folder and leaves its contents unlisted.
            if (path != signatureFolder)
                addItem(folder, name.c_str(), path, depth);
        }
    }

    void addItem(int folder, const char* name, const std::string& path, int depth) {
        struct stat status {};
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            failErrno("cannot read item status", path);
        // Every item, links included, is checked for unsafe bits before its type is looked at.
        refuseUnsafeMode(status, path);
        if (S_ISLNK(status.st_mode)) {
            items_.push_back(
                {path, "symlink " + path + " " + encoded(linkTarget(folder, name, status, path))});
        } else if (S_ISREG(status.st_mode)) {
            // Any execute bit, for owner, group or others, makes the file count as executable; the
            // other permission bits do not enter the manifest.
            const bool executable = (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
            items_.push_back({path, "file " + path + " " + sha256OfFile(folder, name, status, path) +
                                        (executable ? " executable" : " plain")});
        } else if (S_ISDIR(status.st_mode)) {
            // The folder's line is added before its contents, and its descriptor stays open for
            // the whole recursive walk below it.
            items_.push_back({path, "directory " + path});
            const Descriptor child(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0)
                failErrno("cannot open folder", path);
            walkFolder(child.get(), path, depth + 1);
        } else {
            // Anything that is not a link, regular file or folder, such as a fifo, device or
            // socket, stops the walk.
            fail("special file", path);
        }
    }

    std::vector<Item> items_;
};

std::vector<std::string_view> lines(const std::string& text) {
    std::vector<std::string_view> result;
    std::string_view rest(text);
    // A final newline yields no empty last line, so manifestOf's trailing newline adds no entry.
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        result.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return result;
}

std::string_view pathOfLine(std::string_view line) {
    // The path is the second space-separated field, for example "a/b" from "file a/b <hex> plain";
    // a line without a space is returned whole.
    const size_t start = line.find(' ');
    if (start == std::string_view::npos)
        return line;
    const size_t end = line.find(' ', start + 1);
    return line.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
}

} // namespace

std::vector<std::string> entryNames(int folder, const std::string& path) {
    // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate is used
    // and the caller's descriptor stays open.
    const int copy = ::dup(folder);
    if (copy < 0)
        failErrno("cannot list folder", path);
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        failErrno("cannot list folder", path);
    }
    std::vector<std::string> names;
    // errno is reset before every readdir, so a null result with errno still zero means the end
    // and anything else a read error.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    // The error is saved before closedir, which may change errno, and restored for the message.
    const int readError = errno;
    ::closedir(listing);
    if (readError != 0) {
        errno = readError;
        failErrno("cannot list folder", path);
    }
    return names;
}

void refuseUnsafeMode(const struct stat& status, const std::string& path) {
    if (status.st_mode & (S_ISUID | S_ISGID | S_ISVTX))
        fail("setuid, setgid or sticky bit", path);
    // Setuid, setgid and sticky bits are refused on links too; only the world-writable check skips
    // them.
    if (!S_ISLNK(status.st_mode) && (status.st_mode & S_IWOTH))
        fail("world-writable item", path);
}

std::string manifestOf(int bundleFolder) {
    struct stat status {};
    if (::fstat(bundleFolder, &status) != 0)
        failErrno("cannot read bundle status", ".");
    // The bundle folder is checked under the path ".", since the walk below only checks what it
    // finds inside it.
    refuseUnsafeMode(status, ".");
    std::vector<Item> items = TreeWalker().walk(bundleFolder);
    // Sorting by encoded path gives a fixed byte order whatever order readdir returned, so the
    // same tree always yields the same text.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
    std::string text = "kelvo-code-resources 1\n";
    for (const Item& item : items)
        text += item.line + "\n";
    return text;
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
    const auto expectedLines = lines(expected);
    const auto actualLines = lines(actual);
    const size_t common = std::min(expectedLines.size(), actualLines.size());
    for (size_t i = 0; i < common; ++i) {
        if (expectedLines[i] == actualLines[i])
            continue;
        // Lines differ: equal paths mean the item changed; otherwise, both lists being sorted, the
        // lower path is the one the other side lacks, for example a present "a/b" against a sealed
        // "a/c" is reported as "a/b" added.
        const std::string_view sealed = pathOfLine(expectedLines[i]);
        const std::string_view present = pathOfLine(actualLines[i]);
        if (sealed == present)
            return "modified: " + decodedPath(std::string(present));
        if (present < sealed)
            return "added: " + decodedPath(std::string(present));
        return "missing: " + decodedPath(std::string(sealed));
    }
    if (expectedLines.size() > common)
        return "missing: " + decodedPath(std::string(pathOfLine(expectedLines[common])));
    if (actualLines.size() > common)
        return "added: " + decodedPath(std::string(pathOfLine(actualLines[common])));
    // Same lines but different text cannot arise for different line counts, so the last case
    // covers, for example, a missing final newline.
    return expected == actual ? std::string() : std::string("manifest differs");
}

std::string decodedPath(const std::string& encodedPath) {
    std::string out;
    for (size_t i = 0; i < encodedPath.size(); ++i) {
        // A '%' is decoded only when two valid hex digits follow it, so "a%2Fb" gives "a/b" while
        // a trailing "%4" stays as written.
        const int high = i + 2 < encodedPath.size() ? hexValue(encodedPath[i + 1]) : -1;
        const int low = i + 2 < encodedPath.size() ? hexValue(encodedPath[i + 2]) : -1;
        if (encodedPath[i] == '%' && high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += encodedPath[i];
        }
    }
    return out;
}

} // namespace Platform::CodeSignature
