/*
 * Turns a PoiSearchModel into the bytes of the search sections and of the codebooks they are coded
 * with. Entries runs the whole layout twice: the first run only counts the values given to each
 * Book, then the books are built, and the second run writes real codes and replaces the sections
 * of the first. Offsets are taken from the stream while writing, so each section's offset array is
 * rebuilt in the same run as the section. Apply hands the finished entries to a PoiProductBuilder,
 * and OneLeafProduct wraps that in a small ready-made product.
 */
#include "tools/formats/poi_search_writer.h"

#include <algorithm>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/huffman_codebook_writer.h"

namespace formats {

namespace {

// A codebook over the values a pass uses. The first pass only counts
// (Collect), Build makes the book, the second pass writes codes.
class Book {
 public:
  // `size` is the number of bytes in a symbol, so values must fit in it; higher bytes are dropped
  // when the symbol is made.
  explicit Book(uint32_t size) : size_(size) {}
  void Write(BitOStream* out, uint32_t value) {
    // While counting, nothing reaches `out`, so stream positions in the first pass are
    // provisional. Once built, `at` throws for a value that was not counted, which is why both
    // passes must write the same values.
    if (!built_) {
      ++counts_[value];
      return;
    }
    book_.WriteCode(out, index_.at(value));
  }
  void Build() {
    // A book needs two symbols for every symbol to have a code.
    for (uint32_t spare = 0; counts_.size() < 2; ++spare) counts_.emplace(spare, 0);
    // The map gives the symbols in rising value order, and `index_` remembers the place each one
    // gets in the book.
    for (const auto& entry : counts_) {
      index_[entry.first] = book_.Count();
      std::vector<uint8_t> symbol;
      // Lowest byte first: with size 2, the value 0x0105 becomes {0x05, 0x01}.
      for (uint32_t i = 0; i < size_; ++i) symbol.push_back(static_cast<uint8_t>(entry.first >> (8 * i)));
      // The added 1 keeps the weight of a spare symbol above zero, since its count is 0.
      book_.Add(symbol, entry.second + 1);
    }
    built_ = true;
  }
  std::vector<uint8_t> Bytes() const {
    BitOStream out;
    book_.WriteCodebook(&out);
    return out.Bytes();
  }
  // Characters of `text`, then the 0.
  void Text(BitOStream* out, const std::string& text) {
    // The unsigned type matters: a plain char above 0x7F could be negative and turn into a huge
    // uint32_t key.
    for (unsigned char c : text) Write(out, c);
    Write(out, 0);
  }

 private:
  uint32_t size_;
  bool built_ = false;
  std::map<uint32_t, uint32_t> counts_;
  std::map<uint32_t, size_t> index_;
  HuffmanCodebookWriter book_;
};

// The symbol sizes here agree with those in kSections of the product builder. One book can serve
// several sections: `names_languages` codes the languages of info records and also those of the
// details texts.
struct Books {
  Book dictionary_chars{1}, names_flags{4}, names_languages{2}, info_flags{2}, info_address_flags{2},
      address_chars{1}, details_flags{4}, details_text{1}, details_u{1}, details_p{1};
  void Build() {
    for (Book* book : {&dictionary_chars, &names_flags, &names_languages, &info_flags, &info_address_flags,
                       &address_chars, &details_flags, &details_text, &details_u, &details_p}) {
      book->Build();
    }
  }
};

// Builds an array indexed by leaf id from 0 to the highest id, with all ones in `width` bits for
// ids that have no offset. With width 8, offsets {1: 0, 3: 40} give 0xFF, 0, 0xFF, 40. A width
// other than 0 must be at most 32, and the offsets must fit in it.
std::vector<uint8_t> LeafArray(const std::map<uint32_t, uint64_t>& offsets, uint8_t width) {
  BitOStream out;
  if (width == 0 || offsets.empty()) return out.Bytes();
  CodeWriter writer(&out);
  const uint64_t marker = 0xFFFFFFFFull >> (32 - width);
  for (uint32_t leaf = 0; leaf <= offsets.rbegin()->first; ++leaf) {
    auto found = offsets.find(leaf);
    writer.Bits(static_cast<uint32_t>(found == offsets.end() ? marker : found->second), width);
  }
  writer.Align();
  return out.Bytes();
}

std::vector<uint8_t> WordArray(const std::vector<uint64_t>& offsets) {
  BitOStream out;
  CodeWriter writer(&out);
  // The fixed 32 bits agree with the width byte that Entries writes in the dictionary header.
  for (uint64_t offset : offsets) writer.Bits(static_cast<uint32_t>(offset), 32);
  return out.Bytes();
}

void WriteLink(CodeWriter* writer, const MultiBitLayout* g, const PoiLinkModel& link) {
  writer->Bits(link.has_delta ? 1 : 0, 1);
  // The bit before it says whether a delta follows, so a link without one costs a single bit plus
  // its index.
  if (link.has_delta) writer->MultiBitSigned(g[8], link.delta);
  writer->MultiBit(g[9], link.index);
}

// The count is stored minus one, so `words` must not be empty. Words {7, 3} are written as 1, 7,
// 3.
void WriteWordList(CodeWriter* writer, const MultiBitLayout& count_group, const MultiBitLayout& word_group,
                   const std::vector<uint32_t>& words) {
  writer->MultiBit(count_group, static_cast<uint32_t>(words.size() - 1));
  for (uint32_t word : words) writer->MultiBit(word_group, word);
}

// Index into a base table: only written when the table has two entries.
void WriteTableIndex(CodeWriter* writer, const MultiBitLayout& group, const PoiInfoLeafModel& leaf, int table,
                     uint32_t index) {
  if (leaf.tables[table].size() >= 2) writer->MultiBit(group, index);
}

// The two flag fields alone decide which parts are written, not whether the vectors hold anything,
// so the caller must keep flags and contents in step. The order of the parts is fixed and differs
// from the order of the bits.
void WriteRecord(BitOStream* out, Books* books, const MultiBitLayout* g, const PoiInfoLeafModel& leaf,
                 const PoiInfoModel& record) {
  CodeWriter writer(out);
  // The flag run: one symbol per byte up to the highest set byte, 0x100 on
  // all but the last.
  uint32_t bytes = 1;
  while (bytes < 4 && (record.flags >> (8 * bytes)) != 0) ++bytes;
  // Flags 0x0105 give the symbols 0x105 and 0x001, while 0x81 gives the single symbol 0x081. The
  // extra bit is why this book has two-byte symbols.
  for (uint32_t i = 0; i < bytes; ++i) {
    books->info_flags.Write(out, ((record.flags >> (8 * i)) & 0xFF) | (i + 1 < bytes ? 0x100u : 0u));
  }
  books->info_address_flags.Write(out, record.address_flags);
  const uint32_t flags = record.flags;
  const uint32_t address = record.address_flags;
  if (flags & 2) writer.MultiBit(g[3], record.area_list);
  if (flags & 4) {
    // Needs at least one category. The ids follow as steps from the one before, starting from 0:
    // {3, 10} writes 1, 3, 7.
    writer.MultiBit(g[7], static_cast<uint32_t>(record.categories.size() - 1));
    uint32_t previous = 0;
    for (uint32_t category : record.categories) {
      writer.MultiBit(g[7], category - previous);
      previous = category;
    }
  }
  if (flags & 1) {
    // This count is stored as it is, unlike the lists whose count is reduced by one or two.
    writer.MultiBit(g[2], static_cast<uint32_t>(record.names.size()));
    for (const PoiNameModel& name : record.names) {
      books->names_flags.Write(out, name.flags);
      books->names_languages.Write(out, name.language);
      WriteWordList(&writer, g[1], g[0], name.words);
    }
  }
  // Bit 1 suppresses the area position even when bit 2 is set.
  if (!(address & 1) && (address & 2)) {
    WriteTableIndex(&writer, g[15], leaf, 0, record.area_index);
    writer.MultiBit(g[11], record.area_offset);
  }
  if (address & 4) {
    // The count is written only under 0x200, minus two, so three streets store 1. Without that bit
    // nothing records the number, and the vector should hold exactly one street. City names and
    // street names below work the same way with 0x800 and 0x400.
    if (address & 0x200) writer.MultiBit(g[19], static_cast<uint32_t>(record.streets.size() - 2));
    for (const auto& street : record.streets) {
      WriteTableIndex(&writer, g[16], leaf, 1, street.first);
      writer.MultiBit(g[12], street.second);
    }
  }
  if (address & 8) {
    WriteTableIndex(&writer, g[17], leaf, 2, record.postal_index);
    writer.MultiBit(g[13], record.postal_offset);
  }
  if (address & 0x10) {
    WriteTableIndex(&writer, g[18], leaf, 3, record.house_index);
    writer.MultiBit(g[14], record.house_offset);
  }
  if (address & 0x20) {
    if (address & 0x800) writer.MultiBit(g[20], static_cast<uint32_t>(record.city_names.size() - 2));
    for (const PoiWordListModel& name : record.city_names) {
      books->names_languages.Write(out, name.language);
      WriteWordList(&writer, g[22], g[24], name.words);
    }
  }
  if (address & 0x40) {
    if (address & 0x400) writer.MultiBit(g[19], static_cast<uint32_t>(record.street_names.size() - 2));
    for (const PoiWordListModel& name : record.street_names) {
      books->names_languages.Write(out, name.language);
      WriteWordList(&writer, g[21], g[23], name.words);
    }
  }
  if (address & 0x80) WriteWordList(&writer, g[25], g[27], record.postal_words);
  if (address & 0x100) WriteWordList(&writer, g[26], g[28], record.house_words);
  for (int list = 0; list < 2; ++list) {
    // Flag 8 selects list 0 and flag 0x10 list 1. There is no count: a bit after each link says
    // whether another follows, so three links carry 1, 1, 0.
    if (!(flags & (8u << list))) continue;
    for (size_t i = 0; i < record.related[list].size(); ++i) {
      WriteLink(&writer, g, record.related[list][i]);
      writer.Bits(i + 1 < record.related[list].size() ? 1 : 0, 1);
    }
  }
  if (flags & 0x20) writer.MultiBit(g[10], record.display_class);
  if (flags & 0x80) WriteLink(&writer, g, record.linked);
}

// Makes one flag word per round, where round n covers the n-th text of each list. With three texts
// in list 0 and one in list 1 the words are 0x80000006, 0x80000002 and 0x2; the top bit announces
// a further word.
std::vector<uint32_t> FlagWords(const PoiDetailsModel& poi) {
  // Words set by the caller are used unchanged. Their bits must suit the lists, because Entries
  // takes one text for each list bit it meets.
  if (!poi.flag_words.empty()) return poi.flag_words;
  static const uint32_t kListBits[6] = {0x2, 0x4, 0x8, 0x10, 0x20, 0x80};
  // Starting at 1 gives a POI without any texts a word too, in that case 0.
  size_t rounds = 1;
  for (const auto& list : poi.lists) rounds = std::max(rounds, list.size());
  std::vector<uint32_t> words;
  for (size_t round = 0; round < rounds; ++round) {
    uint32_t word = 0;
    for (int i = 0; i < 6; ++i) {
      if (poi.lists[i].size() > round) word |= kListBits[i];
    }
    if (round == 0 && !poi.language_texts.empty()) word |= 0x1;
    if (round == 0 && !poi.media.empty()) word |= 0x40;
    if (round == 0 && !poi.skipped.empty()) word |= 0x100;
    if (round + 1 < rounds) word |= 0x80000000u;
    words.push_back(word);
  }
  return words;
}

// One media descriptor (not a reference); `start` gets its bit position.
void WriteDescriptor(BitOStream* out, const PoiSearchModel& model, const PoiMediaModel& media) {
  CodeWriter writer(out);
  writer.MultiBit(model.media_groups[1], static_cast<uint32_t>(media.type));
  writer.MultiBit(model.media_groups[2], media.value);
  writer.Bits(media.has_name ? 1 : 0, 1);
  if (media.has_name) writer.String(media.name);
  writer.MultiBit(model.media_groups[3], static_cast<uint32_t>(media.blob.size()));
  // The blob has to start on a byte boundary, as the name bit and the multi-bit fields can end
  // anywhere in a byte.
  writer.Align();
  writer.Raw(media.blob);
}

}  // namespace

PoiSearchModel::PoiSearchModel() {
  // Distinct layouts, each able to hold any 32-bit value.
  for (int i = 0; i < 29; ++i) {
    // The three widths add up to 32: 1, 8, 23 for i = 0 and 2, 9, 21 for i = 1. Since 7 and 5
    // share no factor, the pair of remainders does not repeat within 29 steps, which keeps the
    // layouts distinct.
    const uint8_t first = static_cast<uint8_t>(1 + i % 7);
    info_groups[i] = {first, static_cast<uint8_t>(8 + i % 5), static_cast<uint8_t>(32 - first - 8 - i % 5)};
  }
}

std::map<std::string, std::vector<uint8_t>> PoiSearchModel::Entries() const {
  Books books;
  std::map<std::string, std::vector<uint8_t>> entries;
  for (int pass = 0; pass < 2; ++pass) {
    // Must come after the full counting pass, since some books collect values from more than one
    // section.
    if (pass == 1) books.Build();
    // Info records.
    uint32_t maxima[5] = {0, 0, 0, 0, 0};
    for (const auto& leaf : info) {
      maxima[0] = std::max<uint32_t>(maxima[0], static_cast<uint32_t>(leaf.second.area_lists.size()));
      for (int t = 0; t < 4; ++t) {
        maxima[t + 1] = std::max<uint32_t>(maxima[t + 1], static_cast<uint32_t>(leaf.second.tables[t].size()));
      }
    }
    for (int i = 0; i < 5; ++i) {
      // An override of 0 means "use the measured value", so a maximum of 0 cannot be forced
      // through it.
      if (info_maxima[i] != 0) maxima[i] = info_maxima[i];
    }
    BitOStream section;
    CodeWriter head(&section);
    head.MbUnsigned(info_values[0]).MbUnsigned(info_values[1]).U8(info_width);
    for (uint32_t maximum : maxima) head.U32(maximum);
    for (const MultiBitLayout& group : info_groups) head.GroupDescriptor(group);
    std::map<uint32_t, uint64_t> info_offsets;
    for (const auto& leaf : info) {
      // Counted in bits from the start of the section, header included.
      info_offsets[leaf.first] = section.TellBits();
      CodeWriter writer(&section);
      const MultiBitLayout* g = info_groups;
      // Both counts are stored minus one, so a leaf needs at least one area list and each list at
      // least one id. The list {5, 9, 12} is written as 2, 5, 4, 3.
      writer.MultiBit(g[3], static_cast<uint32_t>(leaf.second.area_lists.size() - 1));
      for (const auto& list : leaf.second.area_lists) {
        writer.MultiBit(g[6], static_cast<uint32_t>(list.size() - 1));
        writer.MultiBit(g[4], list[0]);
        for (size_t i = 1; i < list.size(); ++i) writer.MultiBit(g[5], list[i] - list[i - 1]);
      }
      for (int t = 0; t < 4; ++t) {
        writer.Bits(leaf.second.has_table[t] ? 1 : 0, 1);
        if (!leaf.second.has_table[t]) continue;
        // A table flagged as present must not be empty. Its count uses the same layout, g[15] to
        // g[18], that WriteTableIndex later uses for indices into it.
        writer.MultiBit(g[15 + t], static_cast<uint32_t>(leaf.second.tables[t].size() - 1));
        for (uint32_t value : leaf.second.tables[t]) writer.MbUnsigned(value);
      }
      // No record count is written; the end of the leaf's records shows only in a later offset of
      // the array.
      for (const PoiInfoModel& record : leaf.second.records) WriteRecord(&section, &books, g, leaf.second, record);
    }
    // An entry after the last leaf closes its range.
    if (!info_offsets.empty()) info_offsets[info_offsets.rbegin()->first + 1] = section.TellBits();
    entries["search/poi_info"] = section.Bytes();
    entries["search/poi_info.loi"] = LeafArray(info_offsets, info_width);

    // Details and media.
    uint32_t dmax[7] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t lengths[4] = {0, 0, 0, 0};
    uint32_t media_max = 0;
    // Maps each of the six lists to one of the stored text lengths: lists 0, 4 and 5 share slot 1,
    // and lists 2 and 3 share slot 3. Slot 0 is for the language texts.
    static const int kLengthOfList[6] = {1, 2, 3, 3, 1, 1};
    for (const auto& leaf : details) {
      for (const PoiDetailsModel& poi : leaf.second) {
        for (int i = 0; i < 6; ++i) {
          dmax[i] = std::max<uint32_t>(dmax[i], static_cast<uint32_t>(poi.lists[i].size()));
          for (const std::string& text : poi.lists[i]) {
            lengths[kLengthOfList[i]] = std::max<uint32_t>(lengths[kLengthOfList[i]], static_cast<uint32_t>(text.size()));
          }
        }
        dmax[6] = std::max<uint32_t>(dmax[6], static_cast<uint32_t>(poi.language_texts.size()));
        for (const auto& text : poi.language_texts) {
          lengths[0] = std::max<uint32_t>(lengths[0], static_cast<uint32_t>(text.second.size()));
        }
        media_max = std::max<uint32_t>(media_max, static_cast<uint32_t>(poi.media.size()));
      }
    }
    for (int i = 0; i < 7; ++i) {
      if (details_maxima[i] != 0) dmax[i] = details_maxima[i];
    }
    for (int i = 0; i < 4; ++i) {
      if (details_lengths[i] != 0) lengths[i] = details_lengths[i];
    }
    if (media_maximum != 0) media_max = media_maximum;
    BitOStream texts;
    CodeWriter dhead(&texts);
    dhead.MbUnsigned(0).MbUnsigned(0).U8(details_width).GroupDescriptor(language_count_groups);
    dhead.U32(lengths[0]).U32(lengths[1]).U32(lengths[2]).U32(lengths[3]).U32(0);
    for (uint32_t maximum : dmax) dhead.MbUnsigned(maximum);
    BitOStream media;
    CodeWriter mhead(&media);
    mhead.MbUnsigned(0).MbUnsigned(0).U8(media_width).U32(0).U32(0).U32(media_max);
    for (const MultiBitLayout& group : media_groups) mhead.GroupDescriptor(group);
    // Shared descriptors go after the leaves; their positions are known
    // only then, so a first layout pass measures the leaves.
    std::map<uint32_t, uint64_t> details_offsets, media_offsets;
    // Starts at 0, so references in the first round hold placeholder positions.
    std::vector<uint64_t> shared_at(shared_media.size(), 0);
    // The references' multi-byte positions change the leaves' sizes, so lay
    // out until the shared descriptors stay where they are.
    for (bool settled = false; !settled;) {
      // The layout is finished when a round leaves the positions as it found them, because the
      // references in that round were then written with the final values. Without shared
      // descriptors both vectors are empty and one round is enough.
      const std::vector<uint64_t> before = shared_at;
      BitOStream media_body;
      // The header is copied in first so that positions count from the start of the section.
      for (const auto& byte : media.Bytes()) media_body.WriteByte(byte);
      media_offsets.clear();
      for (const auto& leaf : details) {
        bool any = false;
        for (const PoiDetailsModel& poi : leaf.second) any = any || !poi.media.empty();
        // Such a leaf gets no offset and shows up in the array as the all-ones marker, or not at
        // all past the last leaf with media.
        if (!any) continue;
        // Leaf offsets are in bytes here, whereas the shared positions below and the info and
        // details offsets are in bits.
        media_offsets[leaf.first] = media_body.TellBits() / 8;
        for (const PoiDetailsModel& poi : leaf.second) {
          if (poi.media.empty()) continue;
          CodeWriter writer(&media_body);
          writer.MultiBit(media_groups[0], static_cast<uint32_t>(poi.media.size() - 1));
          for (const PoiMediaModel& entry : poi.media) {
            if (entry.reference >= 0) {
              // The 5 stands where a descriptor has its type and marks a reference. `reference`
              // must be a valid index into `shared_media`.
              writer.MultiBit(media_groups[1], 5);
              writer.MbUnsigned(static_cast<uint32_t>(shared_at[entry.reference]));
            } else {
              WriteDescriptor(&media_body, *this, entry);
            }
          }
        }
      }
      for (size_t i = 0; i < shared_media.size(); ++i) {
        media_body.AlignToByte();
        shared_at[i] = media_body.TellBits();
        if (shared_media[i].reference >= 0) {
          CodeWriter writer(&media_body);
          writer.MultiBit(media_groups[1], 5);
          // The target may come later in the list, in which case this is its position from the
          // previous round; the outer loop repeats until the two agree.
          writer.MbUnsigned(static_cast<uint32_t>(shared_at[shared_media[i].reference]));
        } else {
          WriteDescriptor(&media_body, *this, shared_media[i]);
        }
      }
      settled = before == shared_at;
      // Replaced in each round, so the settled layout is the one that stays.
      entries["search/poi_offline_media"] = media_body.Bytes();
    }
    for (const auto& leaf : details) {
      details_offsets[leaf.first] = texts.TellBits();
      for (const PoiDetailsModel& poi : leaf.second) {
        // The next unread text of each list. It lives across the POI's flag words, so the second
        // word with a list's bit takes that list's second text.
        size_t next[6] = {0, 0, 0, 0, 0, 0};
        for (uint32_t word : FlagWords(poi)) {
          books.details_flags.Write(&texts, word);
          static const struct {
            uint32_t bit;
            int list;
            int coder;  // 0 U, 1 P
          } kOrder[] = {{0x2, 0, 0}, {0x4, 1, 0}, {0x8, 2, 1}, {0x10, 3, 1}, {0x1, -1, 0},
                        {0x20, 4, 0}, {0x40, -2, 0}, {0x80, 5, 0}, {0x100, -3, 0}};
          for (const auto& field : kOrder) {
            if (!(word & field.bit)) continue;
            if (field.list >= 0) {
              Book& book = field.coder == 0 ? books.details_u : books.details_p;
              book.Text(&texts, poi.lists[field.list][next[field.list]++]);
            } else if (field.list == -1) {
              CodeWriter(&texts).MultiBit(language_count_groups, static_cast<uint32_t>(poi.language_texts.size() - 1));
              for (const auto& text : poi.language_texts) {
                books.names_languages.Write(&texts, text.first);
                books.details_text.Text(&texts, text.second);
              }
            } else if (field.list == -3) {
              for (const std::string& text : poi.skipped) {
                // The first character is coded with one book and the rest, with its closing 0,
                // with another: "ab" is 'a' from `details_text`, then 'b' and 0 from `details_u`.
                // An empty text is a single 0 from the first book.
                if (text.empty()) {
                  books.details_text.Write(&texts, 0);
                  continue;
                }
                books.details_text.Write(&texts, static_cast<unsigned char>(text[0]));
                books.details_u.Text(&texts, text.substr(1));
              }
            }
          }
        }
      }
    }
    entries["search/poi_compressed_info"] = texts.Bytes();
    entries["search/poi_compressed_info.loi"] = LeafArray(details_offsets, details_width);
    entries["search/poi_offline_media.loi"] = LeafArray(media_offsets, media_width);

    // Categories.
    BitOStream cats;
    CodeWriter cat_writer(&cats);
    cat_writer.MbUnsigned(0).MbUnsigned(0).MbUnsigned(static_cast<uint32_t>(categories.size()));
    // Ten bits per category, so four categories take 40 bits.
    for (const auto& category : categories) cat_writer.Bits(category.first, 8).Bits(category.second, 2);
    cat_writer.MbUnsigned(static_cast<uint32_t>(category_changes.size()));
    for (const PoiCategoryChangeModel& change : category_changes) {
      cat_writer.MbUnsigned(change.category).MbUnsigned(change.parent).Bits(change.level_byte, 8);
    }
    cat_writer.Align();
    entries["search/poi_categories_info"] = cats.Bytes();

    // Vicinity: header, array, lists.
    BitOStream vicinity_section;
    CodeWriter vic(&vicinity_section);
    vic.MbUnsigned(0).MbUnsigned(0);
    if (!has_vicinity) {
      // An offset of all ones and a width of 0 stand for a section without vicinity data.
      vic.U32(0xFFFFFFFFu).U8(0);
    } else {
      // The array runs from `first_area` to the highest area present, so no key may lie below
      // `first_area`. With no areas it has a single slot, filled with the marker.
      const uint32_t last = vicinity.empty() ? first_area : vicinity.rbegin()->first;
      BitOStream lists;
      std::map<uint32_t, uint32_t> list_at;
      for (const auto& area : vicinity) {
        // Byte offsets within `lists`, which the array holds relative to `lists_base`.
        list_at[area.first] = static_cast<uint32_t>(lists.Bytes().size());
        CodeWriter list(&lists);
        list.MbUnsigned(static_cast<uint32_t>(area.second.size()));
        for (const PoiVicinityEntryModel& entry : area.second) list.MbUnsigned(entry.leaf_delta).MbUnsigned(entry.index);
      }
      // Header size: two values, 4 + 1 bytes, three multi-byte values; the
      // array follows, then the lists.
      BitOStream probe;
      // The position of the lists depends on the header's size, which in turn depends on how many
      // bytes that position takes. Reserving the longest form breaks the circle, and zero bytes
      // fill what is left before the array. The zeros for the fixed-size fields only take up room.
      CodeWriter(&probe).MbUnsigned(0).MbUnsigned(0).U32(0).U8(0).MbUnsigned(first_area).MbUnsigned(last);
      const uint32_t array_at = static_cast<uint32_t>(probe.Bytes().size()) + 5;  // lists base: 5 bytes max
      // Rounded up to whole bytes: 3 areas of 12 bits are 36 bits, so 5 bytes. The 1ull makes the
      // product 64 bits wide, so a large range does not overflow.
      const uint32_t array_bytes = static_cast<uint32_t>(((last - first_area + 1ull) * vicinity_width + 7) / 8);
      const uint64_t marker = vicinity_width == 0 ? 0 : (0xFFFFFFFFull >> (32 - vicinity_width));
      vic.U32(array_at).U8(vicinity_width).MbUnsigned(first_area).MbUnsigned(last);
      const uint32_t lists_base = array_at + array_bytes;
      vic.MbUnsigned(lists_base);
      while (vicinity_section.Bytes().size() < array_at) vic.U8(0);
      for (uint32_t area = first_area; area <= last; ++area) {
        auto found = list_at.find(area);
        vic.Bits(static_cast<uint32_t>(found == list_at.end() ? marker : found->second), vicinity_width);
      }
      // Fills up the array's last byte, so that the lists begin exactly at `lists_base`.
      vic.Align();
      vic.Raw(lists.Bytes());
    }
    entries["search/poi_vanity_city"] = vicinity_section.Bytes();

    // Dictionaries.
    for (int which = 0; which < 2; ++which) {
      const std::vector<std::string>& words = which == 0 ? name_words : address_words;
      Book& chars = which == 0 ? books.dictionary_chars : books.address_chars;
      uint32_t longest = 0;
      for (const std::string& word : words) longest = std::max<uint32_t>(longest, static_cast<uint32_t>(word.size()));
      BitOStream dictionary;
      CodeWriter writer(&dictionary);
      writer.MbUnsigned(dictionary_values[0]).MbUnsigned(dictionary_values[1]);
      writer.MbUnsigned(static_cast<uint32_t>(words.size())).U8(32);
      // The first header value decides which optional fields exist: from 1 on the longest word's
      // length in bytes, from 2 on another number as well.
      if (dictionary_values[0] >= 1) writer.U32(longest);
      if (dictionary_values[0] >= 2) writer.U32(0);
      if (which == 0) writer.GroupDescriptor(first_leaf_groups).GroupDescriptor(leaf_delta_groups);
      std::vector<uint64_t> offsets;
      for (size_t id = 0; id < words.size(); ++id) {
        offsets.push_back(dictionary.TellBits());
        chars.Text(&dictionary, words[id]);
        if (which != 0) continue;
        auto leaves = word_leaves.find(static_cast<uint32_t>(id));
        // A word without leaves is just its text. No leaf count is written; the next word's offset
        // marks the end.
        if (leaves == word_leaves.end()) continue;
        for (size_t i = 0; i < leaves->second.size(); ++i) {
          // Leaves {4, 9, 10} are written as 4, 5, 1, so the ids should be in rising order.
          if (i == 0) {
            writer.MultiBit(first_leaf_groups, leaves->second[0]);
          } else {
            writer.MultiBit(leaf_delta_groups, leaves->second[i] - leaves->second[i - 1]);
          }
        }
      }
      // Closes the last word's range, so n words give n + 1 offsets.
      offsets.push_back(dictionary.TellBits());
      // These keys must match kSections letter for letter, or Product would not find the bytes and
      // would add its default.
      entries[which == 0 ? "search/poi_dicionary" : "search/poi_address_dicionary"] = dictionary.Bytes();
      entries[which == 0 ? "search/poi_dicionaryarray" : "search/poi_address_dicionaryarray"] = WordArray(offsets);
    }
  }
  // Taken after both passes, as a book has its symbols only once Build has run.
  entries["search/codebook/poi_dicionary.chcb"] = books.dictionary_chars.Bytes();
  entries["search/codebook/poi_names.fgcb"] = books.names_flags.Bytes();
  entries["search/codebook/poi_names.lccb"] = books.names_languages.Bytes();
  entries["search/codebook/poi_info.fgcb"] = books.info_flags.Bytes();
  entries["search/codebook/poi_info.afcb"] = books.info_address_flags.Bytes();
  entries["search/codebook/poi_address_dicionary.chcb"] = books.address_chars.Bytes();
  entries["search/codebook/poi_compressed_flags.fgcb"] = books.details_flags.Bytes();
  entries["search/codebook/poi_compressed.tcb"] = books.details_text.Bytes();
  entries["search/codebook/poi_compressed.uecb"] = books.details_u.Bytes();
  entries["search/codebook/poi_compressed.pfcb"] = books.details_p.Bytes();
  return entries;
}

ProductBuilder PoiSearchModel::OneLeafProduct(const std::string& name) const {
  PoiProductBuilder builder(1024, 1024, 0, 0, 1, 1);
  // One leaf covering the whole single cell, with only the bit of group 1 in its mask.
  builder.Leaf(0, 0, "", 1, 0x0002, {0, 0, 0});
  Apply(&builder);
  return builder.Product(name);
}

void PoiSearchModel::Apply(PoiProductBuilder* builder) const {
  // Replaces bytes set earlier under the same names, while an Entry call made afterwards wins. The
  // header, index, data and "loi" entries are left to the builder.
  for (const auto& entry : Entries()) builder->Entry(entry.first, entry.second);
}

}  // namespace formats
