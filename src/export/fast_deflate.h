// DeflateFast — a raw DEFLATE encoder (RFC 1951) built for speed on the
// sheet XML of an .xlsx: markup that repeats at short distances, numbers and
// UTF-8 Korean text. On that XML it runs at more than twice the speed of
// zlib's fastest level, its output no larger.
//
// How it compresses:
//   matching   greedy LZ77 over a 32 KiB window: a hash of the next 5 bytes
//              picks one earlier position (the latest with that hash); a
//              match of 4 to 258 bytes there is taken at once, and only the
//              last positions of a match are hashed. No match is looked
//              for inside a UTF-8 character (at its continuation bytes) or
//              inside a run of digits (a match seldom starts there, and
//              numbers are much of a sheet).
//              After many bytes without a match the search steps over
//              bytes, faster and faster, so data that does not compress
//              costs little.
//   blocks     the tokens are cut into blocks of at most kBlockTokens; each
//              block is written with the smallest of its own (dynamic)
//              Huffman codes, the fixed codes or stored bytes. The codes are
//              length-limited (15 bits, 7 for the code-length code) by
//              flattening the counts until the tree is shallow enough.
//
// Stream shape: the output refers to nothing before `in`, so pieces encoded
// apart (on several threads) can be joined. A piece that is not last has no
// final block and ends byte-aligned with an empty stored block (three zero
// bits, padding, 00 00 FF FF), the way a sync flush ends one; the next piece
// follows straight on. The last piece ends with a final block, padded to a
// whole byte. The output depends on the input bytes and `last` only.
//
// Each calling thread keeps its matcher's memory (about 0.5 MB) for its
// life, so that pieces do not each allocate and clear it; nothing of one
// call's input is ever read by the next.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ravolin::excel {

// Replaces `out` with the raw deflate stream of `in` (see above).
void DeflateFast(std::string_view in, bool last, std::vector<unsigned char>& out);

// The most bytes DeflateFast can write for `size` input bytes.
size_t DeflateFastBound(size_t size);

}  // namespace ravolin::excel
