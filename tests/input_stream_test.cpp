// The input stream's end rules: when it asks its source for a block, when it
// reports the end, and that it hands out every byte once and in order.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "process/input_stream.h"
#include "support/test_rig.h"

namespace varnook {
namespace {

using testing::FakeSource;

// Drives InputStream over a fake source that counts its requests, and checks at_end and read_byte
// by the requests they cause as well as by what they return. at_end may fetch a block but consumes
// nothing; read_byte consumes, and returns 26 once there is nothing left. Errors land in a
// variable that the test hands to the stream, and a stream that holds an error makes no more
// requests. The last test runs the same read loop over PosixByteSource and real files.
constexpr std::uint8_t eof_byte = 26;

// A fake source that also keeps the size of every read request.
class SizedSource final : public ByteSource {
public:
    int open_read_only(const std::string& name, int& error) override {
        return fake.open_read_only(name, error);
    }
    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override {
        // Noted before the call is passed on, so a request that fails or comes back short is
        // listed too.
        sizes.push_back(size);
        return fake.read(handle, buffer, size, error);
    }

    FakeSource fake;
    std::vector<std::size_t> sizes;
};

// `count` bytes of every value but 26, so that only the data itself ends.
std::string bytes_without_eof(std::size_t count) {
    std::string data;
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<char>(i % 256);
        // Both sides are compared as char, so the sign of char does not matter. In 300 bytes the
        // 'x' stands at 26 and at 282, as 282 % 256 is 26.
        data += byte == static_cast<char>(eof_byte) ? 'x' : byte;
    }
    return data;
}

class InputStreamTest : public ::testing::Test {
protected:
    void open_file(const std::string& data) {
        source.fake.files["file.txt"] = data;
        input.open_input("file.txt");
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_EQ(io_error, 0);
    }
    // Reads the way the viewer does until at_end says stop.
    std::string read_all() {
        // at_end is asked before every byte, so a 26 in the data stops the loop and stays unread.
        std::string text;
        while (!input.at_end()) text += static_cast<char>(input.read_byte());
        return text;
    }
    int reads() const { return source.fake.reads; }

    // This and source must stay above input: members are initialised in the order of their
    // declaration, and input is built from both.
    std::uint16_t io_error = 0;
    SizedSource source;
    InputStream input{io_error, source};
};

TEST_F(InputStreamTest, EmptyNameIsStandardInputWithoutAnOpenRequest) {
    source.fake.standard_input = "typed";
    input.open_input("");

    EXPECT_EQ(source.fake.opens, 0);
    EXPECT_EQ(input.mode, StreamMode::input);
    EXPECT_EQ(input.handle, 0);
    EXPECT_EQ(io_error, 0);
    EXPECT_EQ(read_all(), "typed");
}

TEST_F(InputStreamTest, NamedFileTakesOneOpenRequestAndReadsThatFile) {
    // Both places hold text, so reading from the wrong one shows in the result.
    source.fake.standard_input = "not this";
    open_file("file body");

    EXPECT_EQ(source.fake.opens, 1);
    EXPECT_EQ(input.mode, StreamMode::input);
    EXPECT_NE(input.handle, 0);
    EXPECT_EQ(read_all(), "file body");
}

TEST_F(InputStreamTest, LongNameIsKeptWhole) {
    // A file under the first 79 bytes of the name as well: a cut name would
    // open that one.
    const std::string name = "/some/deep/directory/" + std::string(150, 'n') + ".txt";
    source.fake.files[name] = "whole";
    source.fake.files[name.substr(0, 79)] = "cut";

    input.open_input(name);

    EXPECT_EQ(io_error, 0);
    EXPECT_EQ(input.name, name);
    EXPECT_EQ(read_all(), "whole");
}

TEST_F(InputStreamTest, NameIsCutAtItsFirstZeroByte) {
    source.fake.files["abc"] = "before the zero";
    // The length is given because a string made from the bare literal would stop at the first zero
    // and leave nothing to cut.
    input.open_input(std::string("abc\0def\0", 8));

    EXPECT_EQ(io_error, 0);
    EXPECT_EQ(input.name, "abc");
    EXPECT_EQ(read_all(), "before the zero");
}

TEST_F(InputStreamTest, NameThatCannotBeOpenedKeepsItsErrorAndNeverReads) {
    input.open_input("missing.txt");

    EXPECT_EQ(source.fake.opens, 1);
    EXPECT_EQ(io_error, ENOENT);
    EXPECT_EQ(input.mode, StreamMode::closed);

    // The failed open has already set the error, so at_end, read_byte and at_end again must each
    // report the end without a read request.
    EXPECT_TRUE(input.at_end());
    EXPECT_EQ(input.read_byte(), eof_byte);
    EXPECT_TRUE(input.at_end());
    EXPECT_EQ(reads(), 0);
    EXPECT_EQ(io_error, ENOENT);  // not replaced by the not-open code
}

TEST_F(InputStreamTest, StreamNeverOpenedFailsWithNotOpenForInput) {
    struct Case {
        const char* call;
        bool use_at_end;
    };
    for (const Case& c : {Case{"at_end", true}, Case{"read_byte", false}}) {
        SCOPED_TRACE(c.call);
        std::uint16_t error = 0;
        // Each call gets a stream of its own: the first sets the error, and a second call on the
        // same stream would only meet an error that is already there.
        FakeSource fake;
        InputStream stream(error, fake);

        if (c.use_at_end) {
            EXPECT_TRUE(stream.at_end());
        } else {
            EXPECT_EQ(stream.read_byte(), eof_byte);
        }
        EXPECT_EQ(error, not_open_for_input);
        EXPECT_EQ(fake.reads, 0);
    }
}

TEST_F(InputStreamTest, EmptyFileEndsAfterOneReadRequest) {
    open_file("");

    EXPECT_TRUE(input.at_end());
    // Only a read that brings nothing shows that the file is empty, so one request is the least
    // possible.
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(io_error, 0);
}

TEST_F(InputStreamTest, LeadingEofByteEndsWithoutFurtherReadsAndStaysUnread) {
    // The literal is split because a hex escape takes every hex digit that follows, and the 'a'
    // and 'f' of "after" are such digits.
    open_file("\x1a" "after");

    // Asking again neither moves the position nor fetches anything, so callers may repeat at_end
    // freely.
    for (int call = 0; call < 3; ++call) EXPECT_TRUE(input.at_end());
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(input.position, 0);

    // Read on regardless: the 26 is an ordinary byte to read_byte.
    EXPECT_EQ(input.read_byte(), eof_byte);
    EXPECT_EQ(input.position, 1);
    EXPECT_EQ(read_all(), "after");
}

TEST_F(InputStreamTest, EofByteInsideTheDataIsReturnedAndConsumedByReadByte) {
    open_file("a\x1a" "b");

    // Without at_end in between, a 26 is data like the bytes around it, and one block serves all
    // three reads.
    EXPECT_EQ(input.read_byte(), 'a');
    EXPECT_EQ(input.read_byte(), eof_byte);
    EXPECT_EQ(input.read_byte(), 'b');
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(io_error, 0);
}

TEST_F(InputStreamTest, ExactlyOneBlockNeedsASecondRequestToFindTheEnd) {
    const std::string data = bytes_without_eof(128);
    open_file(data);

    EXPECT_FALSE(input.at_end());
    // at_end fetched this block to find its answer; the 128 reads below are served from it.
    EXPECT_EQ(reads(), 1);
    for (std::size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(input.read_byte(), static_cast<std::uint8_t>(data[i])) << "byte " << i;
    }
    EXPECT_EQ(reads(), 1);

    // A full block says nothing about the end. With all 128 bytes used up, only a second request
    // that brings no data can tell.
    EXPECT_TRUE(input.at_end());
    EXPECT_EQ(reads(), 2);
    EXPECT_EQ(source.sizes, (std::vector<std::size_t>{128, 128}));
}

TEST_F(InputStreamTest, EofByteInTheSecondBlockEndsWhereItIs) {
    std::string data = bytes_without_eof(300);
    data[200] = static_cast<char>(eof_byte);
    open_file(data);

    for (std::size_t i = 0; i < 200; ++i) {
        ASSERT_FALSE(input.at_end()) << "before byte " << i;
        ASSERT_EQ(input.read_byte(), static_cast<std::uint8_t>(data[i])) << "byte " << i;
    }
    EXPECT_TRUE(input.at_end());
    EXPECT_TRUE(input.at_end());
    // Byte 200 of the file is byte 72 of the second block (200 - 128), and the position stays on
    // the 26.
    EXPECT_EQ(input.position, 72);
    // The second block came in whole, bytes 128 to 255 of the 300; the last 44 are never asked
    // for.
    EXPECT_EQ(input.filled, 128);
    EXPECT_EQ(reads(), 2);
}

TEST_F(InputStreamTest, ByteSeenByAtEndIsReadWithoutAnotherRequest) {
    // 129 bytes: the 129th is the one at_end has to fetch a block for.
    const std::string data = bytes_without_eof(128) + "z";
    open_file(data);
    for (int i = 0; i < 128; ++i) input.read_byte();
    // Using up the block does not fetch the next one; that waits for the next call.
    ASSERT_EQ(reads(), 1);

    EXPECT_FALSE(input.at_end());
    EXPECT_EQ(reads(), 2);
    EXPECT_EQ(input.read_byte(), 'z');
    EXPECT_EQ(reads(), 2);
}

TEST_F(InputStreamTest, ReadByteAtTheExhaustedEndAsksAgainEachTime) {
    open_file("ab");
    EXPECT_EQ(read_all(), "ab");
    // The baseline already includes the request with which read_all found the end.
    const int reads_at_end = reads();
    const auto position = input.position;
    const auto filled = input.filled;

    // Running out of data is not remembered: every further read_byte asks the source again, at the
    // cost of one request, and leaves position and filled as they were. A read failure, tested
    // next, does stop the requests.
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(input.read_byte(), eof_byte);
        EXPECT_EQ(reads(), reads_at_end + call);
        EXPECT_EQ(input.position, position);
        EXPECT_EQ(input.filled, filled);
        EXPECT_EQ(io_error, 0);
    }
}

TEST_F(InputStreamTest, ReadFailureEndsTheStreamForGood) {
    struct Case {
        int failing_read;
        std::size_t delivered;  // bytes handed out before the failure
    };
    // Of 200 bytes, a failure in the first read delivers none. A failure in the second delivers
    // the first block of 128, and the other 72 never arrive.
    for (const Case& c : {Case{1, 0}, Case{2, 128}}) {
        SCOPED_TRACE(c.failing_read);
        std::uint16_t error = 0;
        FakeSource fake;
        InputStream stream(error, fake);
        const std::string data = bytes_without_eof(200);
        fake.files["f"] = data;
        fake.fail_read_number = c.failing_read;
        stream.open_input("f");

        std::string text;
        while (!stream.at_end()) text += static_cast<char>(stream.read_byte());

        EXPECT_EQ(text, data.substr(0, c.delivered));
        EXPECT_EQ(error, EIO);
        EXPECT_EQ(fake.reads, c.failing_read);
        // From here on the stream answers from the error it holds: the read count stays at the
        // failing read and EIO is kept.
        EXPECT_TRUE(stream.at_end());
        EXPECT_EQ(stream.read_byte(), eof_byte);
        EXPECT_EQ(fake.reads, c.failing_read);
        EXPECT_EQ(error, EIO);
    }
}

// The parameter is the most bytes the fake source gives for one request, as a pipe may give fewer
// than were asked for.
class InputStreamPieces : public InputStreamTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(InputStreamPieces, EveryByteArrivesInOrder) {
    const std::size_t piece = GetParam();
    source.fake.piece = piece;
    const std::string data = bytes_without_eof(300);
    open_file(data);

    EXPECT_EQ(read_all(), data);
    // One request per piece, one more that finds the end: a block is asked
    // for only once the last one is used up.
    EXPECT_EQ(reads(), static_cast<int>((data.size() + piece - 1) / piece + 1));
    EXPECT_EQ(io_error, 0);
}

// For 300 bytes, pieces of 7 take (300 + 6) / 7 = 43 requests and one more for the end, 44 in all;
// pieces of 128 take 3 and one more. 127 is one short of a block, so a stream that took a short
// read for the end would lose the rest.
INSTANTIATE_TEST_SUITE_P(PipeLikeSources, InputStreamPieces, ::testing::Values(1, 3, 7, 127, 128));

// Over the real calls: the platform's own code for a name that cannot be
// opened, and for a name that opens but cannot be read.
TEST(InputStreamPosix, ReadsAFileAndKeepsThePlatformCodes) {
    // A writable array, because mkstemp puts the real name in place of the six X.
    char path[] = "/tmp/varnook_input_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string data = bytes_without_eof(300);
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);

    struct Case {
        std::string name;
        std::string expected_text;
        int expected_error;
    };
    const Case cases[] = {
        {path, data, 0},
        {std::string(path) + ".missing", "", ENOENT},
        {"/tmp", "", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Error, source and stream are new for each name, so a code from one case cannot end the
        // next.
        std::uint16_t error = 0;
        PosixByteSource source;
        InputStream stream(error, source);
        stream.open_input(c.name);

        std::string text;
        while (!stream.at_end()) text += static_cast<char>(stream.read_byte());

        // Both failing names give empty text, so it is the code below that tells a failed open
        // from a failed read.
        EXPECT_EQ(text, c.expected_text);
        EXPECT_EQ(error, c.expected_error);
    }
    std::remove(path);
}

}  // namespace
}  // namespace varnook
