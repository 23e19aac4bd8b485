// Compressed input: each kind gives back its text exactly, whatever the sizes it is read in,
// and a stream that is cut short, corrupt or of a kind that cannot be read fails with the
// reason instead of passing on part of the text.

#include "io/compressed_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/input_file.h"
#include "support/compressed_text.h"
#include "support/temp_dir.h"

namespace tuq {
namespace {

using testing::gzipped;
using testing::ZipMember;
using testing::zipped;
using testing::zstd_compressed;

// Text long enough to span several compressed blocks and output reads.
std::string sample_text() {
  std::string text = "building_id,time,kwh\n";
  for (int i = 0; i < 60000; ++i)
    text += "B" + std::to_string(i % 97) + ",2024-01-01 00:" + std::to_string(i % 60) + "," +
            std::to_string(i * 7 % 1013) + "." + std::to_string(i % 10) + "\n";
  return text;
}

// The text of `bytes`, read `piece` bytes at a time, or the failure's message.
std::string read_all(const std::string& bytes, std::size_t piece, std::size_t raw_piece = 1 << 16) {
  const Compression compression = compression_of(bytes);
  const std::string head = bytes.substr(0, kCompressionMagicBytes);
  std::size_t at = head.size();
  Decompressor decompressor(
      compression,
      [&](char* into, std::size_t size) -> Result<std::size_t> {
        const std::size_t take = std::min({size, raw_piece, bytes.size() - at});
        std::copy_n(bytes.data() + at, take, into);
        at += take;
        return take;
      },
      head);
  std::string text;
  std::string block(piece, '\0');
  for (;;) {
    auto got = decompressor.read(block.data(), block.size());
    if (!got) return "FAILED: " + got.error().message();
    text.append(block.data(), *got);
    if (*got == 0) return text;
  }
}

struct Kind {
  const char* name;
  std::string (*make)(const std::string&);
  Compression compression;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"gzip", [](const std::string& t) { return gzipped(t); }, Compression::Gzip},
      {"gzip of two members",
       [](const std::string& t) {
         return gzipped(t.substr(0, t.size() / 3)) + gzipped(t.substr(t.size() / 3));
       },
       Compression::Gzip},
      {"zstd", [](const std::string& t) { return zstd_compressed(t); }, Compression::Zstd},
      {"zstd of two frames",
       [](const std::string& t) {
         return zstd_compressed(t.substr(0, t.size() / 2)) +
                zstd_compressed(t.substr(t.size() / 2));
       },
       Compression::Zstd},
      {"zip, deflated", [](const std::string& t) { return zipped({{.text = t}}); },
       Compression::Zip},
      {"zip, stored", [](const std::string& t) { return zipped({{.text = t, .method = 0}}); },
       Compression::Zip},
      {"zip, sizes after the data",
       [](const std::string& t) { return zipped({{.text = t, .flags = 0x08}}); }, Compression::Zip},
  };
  return all;
}

TEST(CompressedInput, EveryKindGivesBackItsTextInAnyReadSize) {
  const std::string text = sample_text();
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string bytes = kind.make(text);
    ASSERT_EQ(compression_of(bytes), kind.compression);
    EXPECT_EQ(read_all(bytes, 1 << 22), text);
    EXPECT_EQ(read_all(bytes, 7, 3), text);
    auto whole = decompress_whole(bytes);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(*whole, text);
  }
  // An empty text compresses to a stream that reads as empty.
  for (const Kind& kind : kinds()) EXPECT_EQ(read_all(kind.make(""), 64), "") << kind.name;
}

TEST(CompressedInput, PlainTextIsNotTakenForCompressed) {
  for (const std::string head : {"", "\x1f", "id,a", "PK\x03", "\x28\xb5\x2f"})
    EXPECT_EQ(compression_of(head), Compression::None) << head;
  auto plain = decompress_whole("id,kwh\nA,1\n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "id,kwh\nA,1\n");
}

TEST(CompressedInput, AStreamCutShortFailsAtEveryCut) {
  const std::string text = sample_text();
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string bytes = kind.make(text);
    // A zip archive's directory follows its data: cutting into the directory loses no text.
    const std::size_t data_end = kind.compression == Compression::Zip
                                     ? bytes.rfind(std::string("PK\x01\x02", 4))
                                     : bytes.size();
    for (const std::size_t keep : {std::size_t{5}, std::size_t{40}, data_end / 2, data_end - 1}) {
      SCOPED_TRACE(keep);
      const std::string got = read_all(bytes.substr(0, keep), 4096);
      EXPECT_TRUE(got.starts_with("FAILED: ")) << got.substr(0, 80);
      EXPECT_NE(got.find("cut short"), std::string::npos) << got.substr(0, 200);
    }
  }
}

TEST(CompressedInput, CorruptOrUnreadableStreamsFailWithTheReason) {
  const std::string text = sample_text();
  std::string flipped_gzip = gzipped(text);
  flipped_gzip[flipped_gzip.size() / 2] ^= 0x55;
  std::string flipped_zstd = zstd_compressed(text);
  flipped_zstd[flipped_zstd.size() / 2] ^= 0x55;
  std::string wrong_crc = zipped({{.text = text, .method = 0}});
  wrong_crc[14] ^= 1;
  std::string bzip2 = zipped({{.text = text, .method = 0}});
  bzip2[8] = 12;
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"gzip with a changed byte", flipped_gzip, "gzip data is corrupt"},
      {"gzip followed by other bytes", gzipped(text) + "id,kwh\n", "gzip data is corrupt"},
      {"zstd with a changed byte", flipped_zstd, "zstd data is corrupt"},
      {"zip with a wrong check sum", wrong_crc, "check sum"},
      {"encrypted zip", zipped({{.text = text, .flags = 1}}), "encrypted"},
      {"zip by another method", bzip2, "method 12"},
      {"zip of two files", zipped({{.text = text}, {.name = "notes.txt", .text = "x"}}),
       "more than one file"},
      {"zip of two files, sizes after the data",
       zipped({{.text = text, .flags = 0x08}, {.name = "b.csv", .text = text, .flags = 0x08}}),
       "more than one file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = read_all(c.bytes, 1 << 16);
    EXPECT_TRUE(got.starts_with("FAILED: ")) << got.substr(0, 80);
    EXPECT_NE(got.find(c.message), std::string::npos) << got.substr(0, 200);
  }
}

TEST(CompressedInput, AZipDirectoryOfSeveralFilesIsRefusedFromItsTail) {
  const std::string one = zipped({{.text = "id,kwh\nA,1\n"}});
  const std::string two = zipped({{.text = "id,kwh\nA,1\n"}, {.name = "b.csv", .text = "x"}});
  EXPECT_TRUE(check_single_file_zip(one));
  const auto refused = check_single_file_zip(two);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("more than one file"), std::string::npos);
  // A tail without an end record says nothing; the reading decides.
  EXPECT_TRUE(check_single_file_zip("PK\x05\x06"));
}

// The size of the text, from the compressed file's own records, sizes the loader's memory and
// divides a group's rows; a file that does not say gives none, and a wrong count no harm.
TEST(CompressedInput, TheTextSizeComesFromTheFilesRecords) {
  const std::string text = sample_text();
  const auto hint = [](const std::string& bytes) {
    return text_size_hint(compression_of(bytes), bytes.substr(0, kCompressionHeadBytes),
                          bytes.substr(bytes.size() - 4), bytes.size());
  };
  EXPECT_EQ(hint(gzipped(text)), text.size());
  EXPECT_EQ(hint(gzipped("id\n")), 3u);  // a file longer than its text
  EXPECT_EQ(hint(zstd_compressed(text)), text.size());
  EXPECT_EQ(hint(zipped({{.text = text}})), text.size());
  EXPECT_EQ(hint(zipped({{.text = text, .flags = 0x08}})), std::nullopt);
  EXPECT_EQ(hint(text), std::nullopt);
}

class CompressedInputFile : public testing::TempDirTest {};

// The loader asks the size left by seeking to the end and back; the reading then goes on.
TEST_F(CompressedInputFile, AnswersTheSizeLeftAndReadsOn) {
  const std::string text = sample_text();
  const auto path = write("in.csv.gz", gzipped(text));
  auto file = cli::InputFile::open(path);
  ASSERT_TRUE(file) << file.error().message();
  std::istream& in = file->stream();
  std::string line;
  std::getline(in, line);
  const auto start = in.tellg();
  EXPECT_EQ(static_cast<std::size_t>(start), line.size() + 1);
  in.seekg(0, std::ios::end);
  EXPECT_EQ(static_cast<std::size_t>(in.tellg()), text.size());
  in.seekg(start);
  ASSERT_TRUE(in);
  std::string rest(text.size(), '\0');
  in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
  rest.resize(static_cast<std::size_t>(in.gcount()));
  EXPECT_EQ(line + "\n" + rest, text);
  EXPECT_FALSE(file->failure());
  // Any other seek is refused: the text cannot be read again but from the start.
  in.clear();
  in.seekg(5);
  EXPECT_TRUE(in.fail());
}

}  // namespace
}  // namespace tuq
