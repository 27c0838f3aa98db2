/*
 * Supplies the data structures that the speech steps work on: tagged values, named feature sets,
 * linked items in relations, growable arrays and a stack arena. Values are reference counted and
 * start at 0, so whoever stores one holds it and whoever lets go calls delete_val. Feature sets
 * own their values, items own their feature sets, and relations own their items. Above these, a
 * path walker moves from item to item and reads a feature or calls a registered function, and the
 * decision-tree evaluator asks its questions through that walker.
 */
#include "speech/saytone/utterance.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace saytone {
namespace {

constexpr int32_t kConstLow = -2;
constexpr int32_t kConstHigh = 512;
// Covers -2 to 512 inclusive, which makes 515 entries.
constexpr int32_t kConstCount = kConstHigh - kConstLow + 1;

// Shared integers and their decimal strings, so that small numbers need no allocation. The string
// values point into texts of the same object, so the table must stay where it was built. Five
// bytes hold the longest text, "512", with its terminator.
struct ConstantTables {
  Val ints[kConstCount];
  Val strings[kConstCount];
  char texts[kConstCount][5];
  ConstantTables() {
    for (int32_t i = 0; i < kConstCount; ++i) {
      int32_t n = i + kConstLow;
      ints[i].type = kValInt;
      ints[i].refs = kValConstantRefs;
      ints[i].v.number = n;
      bsr_itoa(n, texts[i], 10);
      strings[i].type = kValString;
      strings[i].refs = kValConstantRefs;
      strings[i].v.string = texts[i];
    }
  }
};

const ConstantTables& Constants() {
  // Built on first use and then kept until the program ends, so pointers into it stay valid.
  static const ConstantTables tables;
  return tables;
}

// Maps a number to its slot and clamps what lies outside: 0 goes to slot 2, 900 to the slot of
// 512, and any negative number other than -2 to the slot of -1.
int32_t ConstIndex(int32_t n) {
  if (n == -2) return 0;
  if (n < 0) return 1;
  if (n > kConstHigh) n = kConstHigh;
  return n - kConstLow;
}

void ReleaseFree(void* object) { std::free(object); }
void ReleaseRelation(void* object) { delete_relation(static_cast<Relation*>(object)); }
void ReleaseFeatures(void* object) { delete_features(static_cast<Features*>(object)); }
void ReleaseArray(void* object) { delete_array(static_cast<Array*>(object)); }

// The count starts at 0, meaning that nobody holds the value yet. Returns null when memory runs
// out, so each caller checks.
Val* NewVal(uint16_t type) {
  Val* value = static_cast<Val*>(std::calloc(1, sizeof(Val)));
  if (value) value->type = type;
  return value;
}

bool IsConstant(const Val* value) { return value->refs == kValConstantRefs; }

}  // namespace

// Indexed by type / 2, as type codes are odd: 5 is row 2. The order of the rows must match the
// codes. A type without a release function only borrows its object, so deleting an item, cart or
// phoneset value leaves the object alone.
const ValTypeDef bsr_val_defs[] = {
    {"int", nullptr},             // 1
    {"float", nullptr},           // 3
    {"string", ReleaseFree},      // 5
    {"wcstring", ReleaseFree},    // 7
    {"ffunc", nullptr},           // 9
    {"relation", ReleaseRelation},// 11
    {"item", nullptr},            // 13
    {"cart", nullptr},            // 15
    {"phoneset", nullptr},        // 17
    {"features", ReleaseFeatures},// 19
    {"array", ReleaseArray},      // 21
    {nullptr, nullptr},
};
// Leaves out the closing null row.
constexpr int32_t kTypeRows = sizeof(bsr_val_defs) / sizeof(bsr_val_defs[0]) - 1;

// The const_cast only fits the common Val* type. val_hold and delete_val skip these values, and no
// caller may write to them.
Val* val_int_n(int32_t n) { return const_cast<Val*>(&Constants().ints[ConstIndex(n)]); }
Val* val_string_n(int32_t n) { return const_cast<Val*>(&Constants().strings[ConstIndex(n)]); }

// Does not copy the text, which must outlive the value. The constant mark keeps delete_val from
// freeing it.
Val const_string(const char* text) {
  Val value;
  value.type = kValString;
  value.refs = kValConstantRefs;
  value.v.string = const_cast<char*>(text);
  return value;
}

Val* int_val(int32_t n) {
  // Numbers from -2 to 511 share a table entry. All others, 512 included, get their own value.
  if (n >= kConstLow && n < kConstHigh) return val_int_n(n);
  Val* value = NewVal(kValInt);
  if (value) value->v.number = n;
  return value;
}

Val* string_val(const char* text) {
  Val* value = NewVal(kValString);
  if (!value) return nullptr;
  value->v.string = bsr_strdup(text ? text : "");
  if (!value->v.string) {
    std::free(value);
    return nullptr;
  }
  return value;
}

Val* wcstring_val(const BsrWchar* text) {
  static const BsrWchar kEmpty[1] = {0};
  Val* value = NewVal(kValWcstring);
  if (!value) return nullptr;
  value->v.wcstring = bsr_wcsdup(text ? text : kEmpty);
  if (!value->v.wcstring) {
    std::free(value);
    return nullptr;
  }
  return value;
}

// The pair holds both parts but has no count of its own, so it has one owner. On failure nothing
// has been held and the parts stay with the caller.
Val* cons_val(Val* head, Val* tail) {
  ValPair* pair = static_cast<ValPair*>(std::calloc(1, sizeof(ValPair)));
  if (!pair) return nullptr;
  pair->head = head;
  pair->tail = tail;
  val_hold(head);
  val_hold(tail);
  return reinterpret_cast<Val*>(pair);
}

Val* val_new_typed(uint16_t type, void* object) {
  // Even codes are refused because bsr_val_consp would take such a value for a pair.
  if ((type & 1) == 0 || type / 2 >= kTypeRows) return nullptr;
  // For types with a release function the new value takes over the object. If the allocation
  // fails, the object remains the caller's.
  Val* value = NewVal(type);
  if (value) value->v.object = object;
  return value;
}

Val* ffunc_val(FeatFunc function) {
  Val* value = NewVal(kValFfunc);
  if (value) value->v.function = function;
  return value;
}
Val* relation_val(Relation* relation) { return val_new_typed(kValRelation, relation); }
Val* item_val(Item* item) { return val_new_typed(kValItem, item); }
Val* cart_val(const Cart* cart) { return val_new_typed(kValCart, const_cast<Cart*>(cart)); }
Val* phoneset_val(const Phoneset* set) {
  return val_new_typed(kValPhoneset, const_cast<Phoneset*>(set));
}
Val* features_val(Features* features) { return val_new_typed(kValFeatures, features); }
Val* array_val(Array* array) { return val_new_typed(kValArray, array); }

// Tells pairs from atoms by the lowest bit of the first two bytes: atoms begin with an odd type
// code, and a pair must begin with an even half-word, as an aligned pointer does on a
// little-endian machine. The memcpy reads those bytes without assuming either type.
bool bsr_val_consp(const Val* value) {
  if (!value) return false;
  uint16_t first;
  std::memcpy(&first, value, sizeof(first));
  return (first & 1) == 0;
}

namespace {
bool IsAtom(const Val* value, uint16_t type) {
  return value && !bsr_val_consp(value) && value->type == type;
}

// Decimal text to an integer, saturating at the 32-bit limits.
int32_t ParseDecimal(const char* text) {
  int64_t result = 0;
  bool negative = false;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  while (*text >= '0' && *text <= '9') {
    result = result * 10 + (*text++ - '0');
    // Holding the sum at 2147483648 keeps a long digit string from overflowing 64 bits, and the
    // one above INT32_MAX still lets -2147483648 come out exactly.
    if (result > static_cast<int64_t>(INT32_MAX) + 1) result = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) result = -result;
  if (result > INT32_MAX) result = INT32_MAX;
  if (result < INT32_MIN) result = INT32_MIN;
  return static_cast<int32_t>(result);
}
}  // namespace

// Strings are read as decimal numbers up to the first other character, so "12ab" gives 12. A null,
// a pair or any other type gives 0.
int32_t val_int(const Val* value) {
  if (IsAtom(value, kValInt)) return value->v.number;
  if (IsAtom(value, kValString)) return ParseDecimal(value->v.string);
  return 0;
}
// Like the getters below, returns null for a value of another type and otherwise a pointer that
// still belongs to the value.
const char* val_string(const Val* value) {
  return IsAtom(value, kValString) ? value->v.string : nullptr;
}
const BsrWchar* val_wcstring(const Val* value) {
  return IsAtom(value, kValWcstring) ? value->v.wcstring : nullptr;
}
FeatFunc val_ffunc(const Val* value) {
  return IsAtom(value, kValFfunc) ? value->v.function : nullptr;
}
Relation* val_relation(const Val* value) {
  return IsAtom(value, kValRelation) ? static_cast<Relation*>(value->v.object) : nullptr;
}
Item* val_item(const Val* value) {
  return IsAtom(value, kValItem) ? static_cast<Item*>(value->v.object) : nullptr;
}
const Cart* val_cart(const Val* value) {
  return IsAtom(value, kValCart) ? static_cast<const Cart*>(value->v.object) : nullptr;
}
const Phoneset* val_phoneset(const Val* value) {
  return IsAtom(value, kValPhoneset) ? static_cast<const Phoneset*>(value->v.object) : nullptr;
}
Features* val_features(const Val* value) {
  return IsAtom(value, kValFeatures) ? static_cast<Features*>(value->v.object) : nullptr;
}
Array* val_array(const Val* value) {
  return IsAtom(value, kValArray) ? static_cast<Array*>(value->v.object) : nullptr;
}

void val_hold(Val* value) {
  if (!value || bsr_val_consp(value) || IsConstant(value)) return;
  // The count stops one short of the constant mark; one step more would turn an ordinary value
  // into one that is never freed.
  if (value->refs < kValConstantRefs - 1) ++value->refs;
}

// Gives up one hold. A value with a count of 0 or 1 is freed, so this also disposes of a value
// that nobody ever held. A pair is freed at once, together with its hold on both parts.
void delete_val(Val* value) {
  if (!value) return;
  if (bsr_val_consp(value)) {
    ValPair* pair = reinterpret_cast<ValPair*>(value);
    delete_val(pair->head);
    delete_val(pair->tail);
    std::free(pair);
    return;
  }
  if (IsConstant(value)) return;
  if (value->refs > 1) {
    --value->refs;
    return;
  }
  int32_t row = value->type / 2;
  if ((value->type & 1) && row < kTypeRows && bsr_val_defs[row].release && value->v.object) {
    bsr_val_defs[row].release(value->v.object);
  }
  std::free(value);
}

Val* val_car(const Val* value) {
  return bsr_val_consp(value) ? reinterpret_cast<const ValPair*>(value)->head : nullptr;
}
Val* val_cdr(const Val* value) {
  return bsr_val_consp(value) ? reinterpret_cast<const ValPair*>(value)->tail : nullptr;
}
void set_car(Val* pair, Val* head) {
  if (!bsr_val_consp(pair)) return;
  ValPair* p = reinterpret_cast<ValPair*>(pair);
  // Held before the old head is released, so that putting the same counted atom back does not free
  // it in between.
  val_hold(head);
  delete_val(p->head);
  p->head = head;
}
void set_cdr(Val* pair, Val* tail) {
  if (!bsr_val_consp(pair)) return;
  ValPair* p = reinterpret_cast<ValPair*>(pair);
  val_hold(tail);
  delete_val(p->tail);
  p->tail = tail;
}

// Relinks the pairs in place without allocating. The pointer passed in then refers to the last
// pair, so callers must go on with the result.
Val* val_reverse(Val* list) {
  Val* reversed = nullptr;
  while (bsr_val_consp(list)) {
    ValPair* p = reinterpret_cast<ValPair*>(list);
    Val* next = p->tail;
    p->tail = reversed;
    reversed = list;
    list = next;
  }
  return reversed;
}

// Links the second list in without holding it: from then on it belongs to the joined list and must
// not be deleted separately. An empty first list gives the second one back.
Val* val_append(Val* first, Val* second) {
  if (!bsr_val_consp(first)) return second;
  Val* last = first;
  while (bsr_val_consp(val_cdr(last))) last = val_cdr(last);
  reinterpret_cast<ValPair*>(last)->tail = second;
  return first;
}

int32_t val_length(const Val* list) {
  int32_t n = 0;
  for (; bsr_val_consp(list); list = val_cdr(list)) ++n;
  return n;
}

// Returns the rest of the list from the match onwards, not the matching element.
Val* val_member(const Val* value, Val* list) {
  for (; bsr_val_consp(list); list = val_cdr(list)) {
    if (val_equal(value, val_car(list))) return list;
  }
  return nullptr;
}

Val* val_member_string(const char* text, Val* list) {
  for (; bsr_val_consp(list); list = val_cdr(list)) {
    // Elements that are not strings give null here and are passed over, so the integer 3 does not
    // match "3".
    const char* head = val_string(val_car(list));
    if (text && head && bsr_strcmp(text, head) == 0) return list;
  }
  return nullptr;
}

// Pairs are compared part by part. Two strings compare as text, so "03" and "3" differ, but an
// integer and a string compare as numbers, so 3 equals "03". Floats are equal only when they are
// the same object, and the remaining types compare by pointer.
bool val_equal(const Val* a, const Val* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  bool pa = bsr_val_consp(a);
  bool pb = bsr_val_consp(b);
  if (pa || pb) {
    return pa && pb && val_equal(val_car(a), val_car(b)) && val_equal(val_cdr(a), val_cdr(b));
  }
  if (a->type == b->type) {
    switch (a->type) {
      case kValInt: return a->v.number == b->v.number;
      case kValString: return bsr_strcmp(a->v.string, b->v.string) == 0;
      case kValWcstring: return bsr_wcscmp(a->v.wcstring, b->v.wcstring) == 0;
      case kValFloat: return false;
      default: return a->v.object == b->v.object;
    }
  }
  bool numbers = (a->type == kValInt && b->type == kValString) ||
                 (a->type == kValString && b->type == kValInt);
  return numbers && val_int(a) == val_int(b);
}

// The three orderings go through val_int, so numeric strings compare as numbers and a missing
// value counts as 0.
bool val_less(const Val* a, const Val* b) { return val_int(a) < val_int(b); }
bool val_greater(const Val* a, const Val* b) { return val_int(a) > val_int(b); }
bool val_less_equal(const Val* a, const Val* b) { return val_int(a) <= val_int(b); }

// Feature sets.

Features* new_features() { return static_cast<Features*>(std::calloc(1, sizeof(Features))); }

FeatEntry* feat_find_featpair(const Features* set, const char* name) {
  if (!set || !name) return nullptr;
  for (FeatEntry* e = set->head; e; e = e->next) {
    // The pointer test is a shortcut for names given by the same literal.
    if (e->name == name || bsr_strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

// Stores the name pointer without copying it, so names must outlive the set; literals do. A null
// value changes nothing, which means a failed allocation in a caller leaves the old entry as it
// was.
void feat_set(Features* set, const char* name, Val* value) {
  if (!set || !value || !name) return;
  FeatEntry* entry = feat_find_featpair(set, name);
  if (entry) {
    Val* old = entry->value;
    // Holding first matters when the same value is set again: its count goes from 1 to 2 and back
    // to 1, and never reaches the point where it is freed.
    val_hold(value);
    entry->value = value;
    delete_val(old);
    return;
  }
  entry = static_cast<FeatEntry*>(std::calloc(1, sizeof(FeatEntry)));
  if (!entry) {
    // The value was handed over: without room it is released, not leaked.
    delete_val(value);
    return;
  }
  val_hold(value);
  entry->name = name;
  entry->value = value;
  entry->next = set->head;
  set->head = entry;
}

Val* feat_val(const Features* set, const char* name) {
  FeatEntry* entry = feat_find_featpair(set, name);
  return entry ? entry->value : nullptr;
}

int32_t feat_remove(Features* set, const char* name) {
  if (!set || !name) return 0;
  // link points at whichever pointer leads to the entry, so the first entry needs no special case.
  for (FeatEntry** link = &set->head; *link; link = &(*link)->next) {
    FeatEntry* e = *link;
    if (e->name == name || bsr_strcmp(e->name, name) == 0) {
      *link = e->next;
      delete_val(e->value);
      std::free(e);
      return 1;
    }
  }
  return 0;
}

// Atoms are shared through their counts and not duplicated. Entries of the same name in the target
// are replaced. The result counts the source's entries.
int32_t feat_copy_into(const Features* from, Features* to) {
  if (!from || !to) return 0;
  int32_t n = 0;
  for (FeatEntry* e = from->head; e; e = e->next, ++n) feat_set(to, e->name, e->value);
  return n;
}

int32_t feat_length(const Features* set) {
  int32_t n = 0;
  if (set) {
    for (FeatEntry* e = set->head; e; e = e->next) ++n;
  }
  return n;
}

void delete_features(Features* set) {
  if (!set) return;
  FeatEntry* e = set->head;
  while (e) {
    FeatEntry* next = e->next;
    delete_val(e->value);
    std::free(e);
    e = next;
  }
  std::free(set);
}

void feat_set_int(Features* set, const char* name, int32_t n) { feat_set(set, name, int_val(n)); }
void feat_set_string(Features* set, const char* name, const char* text) {
  feat_set(set, name, string_val(text));
}

// The first registration of a name wins. The test comes before the function value is made, so a
// refused one leaves nothing to clean up.
void ff_register(Features* set, const char* name, FeatFunc function) {
  if (!set || !name || !function || feat_val(set, name)) return;
  feat_set(set, name, ffunc_val(function));
}

void ff_unregister(Features* set, const char* name) { feat_remove(set, name); }

// Relations and items.

Relation* new_relation(const char* name, Features* voice, Features* functions) {
  Relation* relation = static_cast<Relation*>(std::calloc(1, sizeof(Relation)));
  if (!relation) return nullptr;
  relation->name = bsr_strdup(name ? name : "");
  relation->voice = voice;
  relation->functions = functions;
  if (!relation->name) {
    std::free(relation);
    return nullptr;
  }
  return relation;
}

namespace {
Item* NewItem(Relation* relation) {
  Item* item = static_cast<Item*>(std::calloc(1, sizeof(Item)));
  if (!item) return nullptr;
  item->relation = relation;
  item->features = new_features();
  if (!item->features) {
    std::free(item);
    return nullptr;
  }
  return item;
}
}  // namespace

Item* relation_append(Relation* relation) {
  if (!relation) return nullptr;
  if (relation->tail) return item_append(relation->tail);
  Item* item = NewItem(relation);
  if (item) relation->head = relation->tail = item;
  return item;
}

Item* relation_prepend(Relation* relation) {
  if (!relation) return nullptr;
  if (relation->head) return item_prepend(relation->head);
  return relation_append(relation);
}

// Inserts directly after the given item, which need not be the last; the tail moves only if it
// was. Neither this nor item_prepend changes a parent's daughter count.
Item* item_append(Item* item) {
  if (!item) return nullptr;
  Item* added = NewItem(item->relation);
  if (!added) return nullptr;
  added->prev = item;
  added->next = item->next;
  if (item->next) {
    item->next->prev = added;
  } else if (item->relation) {
    item->relation->tail = added;
  }
  item->next = added;
  return added;
}

Item* item_prepend(Item* item) {
  if (!item) return nullptr;
  Item* added = NewItem(item->relation);
  if (!added) return nullptr;
  added->next = item;
  added->prev = item->prev;
  if (item->prev) {
    item->prev->next = added;
  } else if (item->relation) {
    item->relation->head = added;
  }
  item->prev = added;
  return added;
}

// Daughters are a run of neighbours in their own relation, given by the first one and a count, so
// the last is found by walking count - 1 steps.
Item* item_last_daughter(const Item* item) {
  if (!item || !item->daughter) return nullptr;
  Item* d = item->daughter;
  for (int32_t i = 1; i < item->daughters && d; ++i) d = d->next;
  return d;
}

Item* item_add_daughter(Item* parent, Item* daughter) {
  if (!parent || !daughter) return nullptr;
  if (!parent->daughter) {
    parent->daughter = daughter;
    daughter->parent = parent;
    parent->daughters = 1;
    return daughter;
  }
  Item* last = item_last_daughter(parent);
  // A further daughter must directly follow the current last one in the same relation, because the
  // run is stored only as a start and a length. Otherwise null is returned and nothing changes, so
  // words have to be added in order.
  if (!last || last->next != daughter || last->relation != daughter->relation) return nullptr;
  ++parent->daughters;
  return daughter;
}

// Only the first daughter stores the parent, so this walks back to the nearest item that has one
// and checks that the run reaches this far. In a run of three, the items 0, 1 and 2 steps from the
// start belong to it; the next one, at 3 steps, gets null.
Item* item_parent(const Item* item) {
  int32_t steps = 0;
  for (const Item* i = item; i; i = i->prev, ++steps) {
    if (i->parent) return steps < i->parent->daughters ? i->parent : nullptr;
  }
  return nullptr;
}

// Removes the item from its relation and from its parent's run, and deletes its daughters as well,
// even when they are in another relation.
void delete_item(Item* item) {
  if (!item) return;
  Relation* relation = item->relation;
  if (item->parent) {
    Item* parent = item->parent;
    if (parent->daughters > 1 && item->next) {
      // The first daughter carries the parent pointer, so the next one has to inherit it or the
      // rest of the run would lose its parent.
      item->next->parent = parent;
      parent->daughter = item->next;
      --parent->daughters;
    } else {
      parent->daughter = nullptr;
      parent->daughters = 0;
    }
  } else {
    // A later daughter leaves its run one shorter, so the run never counts
    // an item that no longer exists.
    Item* parent = item_parent(item);
    if (parent && parent->daughters > 0) --parent->daughters;
  }
  // Unlinking has to wait until here, because item_parent above walks back through prev.
  if (item->prev) {
    item->prev->next = item->next;
  } else if (relation && relation->head == item) {
    relation->head = item->next;
  }
  if (item->next) {
    item->next->prev = item->prev;
  } else if (relation && relation->tail == item) {
    relation->tail = item->prev;
  }
  while (item->daughter) delete_item(item->daughter);
  delete_features(item->features);
  std::free(item);
}

void delete_relation(Relation* relation) {
  if (!relation) return;
  while (relation->head) delete_item(relation->head);
  std::free(relation->name);
  std::free(relation);
}

// Phone set.

const char* phonename(const Phoneset* set, int32_t i) {
  if (!set || i < 0 || i >= set->count) return nullptr;
  return set->phone_names[i];
}

// 0 is both the index of the first feature and the answer for an unknown name.
int32_t phone_feat_id(const Phoneset* set, const char* feature) {
  if (!set || !feature) return 0;
  for (int32_t i = 0; set->feature_names[i]; ++i) {
    if (bsr_strcmp(set->feature_names[i], feature) == 0) return i;
  }
  return 0;
}

// Arrays.

Array* new_array(int32_t n) {
  if (n < 0 || n > kArrayMaxIndex) return nullptr;
  Array* array = static_cast<Array*>(std::calloc(1, sizeof(Array)));
  if (!array) return nullptr;
  array->data = static_cast<int32_t*>(std::calloc(n + 1, sizeof(int32_t)));
  if (!array->data) {
    std::free(array);
    return nullptr;
  }
  array->size = n + 1;
  return array;
}

// Reading outside the array gives 0, the same as a slot that was never set.
int32_t get_array(const Array* array, int32_t index) {
  if (!array || index < 0 || index >= array->size) return 0;
  return array->data[index];
}

int32_t set_array(Array* array, int32_t index, int32_t value) {
  if (!array || index < 0 || index > kArrayMaxIndex) return 0;
  if (index >= array->size) {
    // Grows with 31 slots to spare: setting index 40 in an array of 10 gives 72 slots, with 10 to
    // 71 cleared before the value is stored. The result is the new size, or 0 on failure, when the
    // old data is still intact.
    int32_t grown = index + 32;
    int32_t* data = static_cast<int32_t*>(std::realloc(array->data, grown * sizeof(int32_t)));
    if (!data) return 0;
    std::memset(data + array->size, 0, (grown - array->size) * sizeof(int32_t));
    array->data = data;
    array->size = grown;
  }
  array->data[index] = value;
  return array->size;
}

void delete_array(Array* array) {
  if (!array) return;
  std::free(array->data);
  std::free(array);
}

// Feature paths.

namespace {

constexpr int32_t kMaxPathPiece = 64;

// In these two contexts, stepping sideways stays among the daughters of one parent.
bool IsHierarchy(const char* context) {
  return bsr_strcmp(context, "SylStructure") == 0 || bsr_strcmp(context, "Phrase") == 0;
}

bool IsFirstDaughter(const Item* item, const Item* parent) { return parent->daughter == item; }
bool IsLastDaughter(const Item* item, const Item* parent) {
  return item_last_daughter(parent) == item;
}

// One step in a direction (forward or back), honouring the hierarchy context.
Item* Step(Item* item, bool forward, bool hierarchy) {
  if (hierarchy) {
    Item* parent = item_parent(item);
    if (!parent) return nullptr;
    if (forward ? IsLastDaughter(item, parent) : IsFirstDaughter(item, parent)) return nullptr;
  }
  return forward ? item->next : item->prev;
}

// Walks the path; returns the item reached and, in value mode, the last piece.
Item* Walk(Item* item, const char* path, bool last_is_feature, char* feature) {
  char piece[kMaxPathPiece];
  char context[kMaxPathPiece] = "";
  bool relation_next = false;
  const char* p = path;
  while (item && p && *p) {
    int32_t n = 0;
    while (p[n] && p[n] != '.' && p[n] != ':') ++n;
    // Pieces of up to 63 characters fit with their terminator; a longer one ends the walk.
    if (n >= kMaxPathPiece) return nullptr;
    std::memcpy(piece, p, n);
    piece[n] = 0;
    bool last = p[n] == 0;
    p += p[n] ? n + 1 : n;
    if (relation_next) {
      bsr_strcpy(context, piece);
      relation_next = false;
      continue;
    }
    // In value mode the last piece is always a feature name, even if it reads like a direction.
    if (last && last_is_feature) {
      bsr_strcpy(feature, piece);
      return item;
    }
    bool hierarchy = IsHierarchy(context);
    if (bsr_strcmp(piece, "n") == 0) {
      item = Step(item, true, hierarchy);
    } else if (bsr_strcmp(piece, "p") == 0) {
      item = Step(item, false, hierarchy);
    } else if (bsr_strcmp(piece, "nn") == 0 || bsr_strcmp(piece, "pp") == 0) {
      bool forward = piece[0] == 'n';
      item = Step(item, forward, hierarchy);
      if (item) item = Step(item, forward, hierarchy);
    } else if (bsr_strcmp(piece, "parent") == 0) {
      item = item_parent(item);
    } else if (bsr_strcmp(piece, "daughter") == 0 || bsr_strcmp(piece, "daughter1") == 0) {
      item = item->daughter;
    } else if (bsr_strcmp(piece, "daughtern") == 0) {
      item = item_last_daughter(item);
    } else if (bsr_strcmp(piece, "R") == 0) {
      relation_next = true;
    } else {
      return nullptr;
    }
  }
  // Value mode gets here only when the walk ran off the items or the path named no feature. In
  // item mode an empty path gives the starting item.
  return last_is_feature ? nullptr : item;
}

}  // namespace

// In value mode a feature stored on the item comes first, then a function registered under that
// name, and finally the constant "0". Walking past the end of a relation therefore reads as 0 and
// not as an error. The result may be a stored value or one just made by a function, so callers
// hold it and then delete it.
Val* internal_ff(Item* item, const char* path, int32_t mode) {
  if (mode == kPathItem) {
    Item* reached = path_item(item, path);
    return reached ? item_val(reached) : nullptr;
  }
  char feature[kMaxPathPiece];
  Item* reached = path ? Walk(item, path, true, feature) : nullptr;
  if (!reached) return val_string_n(0);
  Val* own = feat_val(reached->features, feature);
  if (own) return own;
  if (reached->relation) {
    FeatFunc function = val_ffunc(feat_val(reached->relation->functions, feature));
    if (function) {
      Val* result = function(reached);
      if (result) return result;
    }
  }
  return val_string_n(0);
}

Item* path_item(Item* item, const char* path) {
  if (!path) return nullptr;
  return Walk(item, path, false, nullptr);
}

int32_t ffeature_int(Item* item, const char* path) {
  Val* value = internal_ff(item, path, kPathValue);
  // Holding and then deleting suits both kinds of result: a fresh value goes from 0 to 1 and is
  // freed, while a stored one goes from 1 to 2 and back.
  val_hold(value);
  int32_t n = val_int(value);
  delete_val(value);
  return n;
}

bool ffeature_is(Item* item, const char* path, const char* text) {
  Val* value = internal_ff(item, path, kPathValue);
  val_hold(value);
  // The text belongs to the value, so the comparison has to be done before the value is deleted.
  // An integer value never matches, but a missing feature does match "0".
  const char* s = val_string(value);
  bool same = s && text && bsr_strcmp(s, text) == 0;
  delete_val(value);
  return same;
}

// CART evaluation.

const Val* cart_interpret_questions(Item* item, const Cart* tree, int32_t start) {
  if (!tree || !tree->nodes || start < 0) return nullptr;
  Features* asked = new_features();
  if (!asked) return nullptr;
  int32_t node = start;
  const Val* result = nullptr;
  // A tree is a forward graph: every "yes" and "no" leads further on, so the
  // walk ends; the step bound guards against a table that loops.
  for (int32_t steps = 0; steps < 65536; ++steps) {
    const CartNode& n = tree->nodes[node];
    if (n.op == kCartLeaf) {
      result = n.value;
      break;
    }
    const char* name = tree->features[n.feature];
    // Answers are kept for the length of the walk, so a feature asked at several nodes is computed
    // once. The set also holds the values that functions have made and frees them at the end.
    Val* value = feat_val(asked, name);
    if (!value) {
      value = internal_ff(item, name, kPathValue);
      feat_set(asked, name, value);
    }
    bool yes;
    switch (n.op) {
      case kCartEqual: yes = val_equal(value, n.value); break;
      case kCartMember: yes = val_member(value, const_cast<Val*>(n.value)) != nullptr; break;
      case kCartLess: yes = val_less(value, n.value); break;
      case kCartGreater: yes = val_greater(value, n.value); break;
      case kCartLessEqual: yes = val_less_equal(value, n.value); break;
      default: yes = false; break;
    }
    // The "yes" branch is the following node and only the "no" branch is stored: at node 4 with no
    // = 9, the walk goes on to 5 or to 9. An unknown operator counts as "no".
    node = yes ? node + 1 : n.no;
  }
  delete_features(asked);
  return result;
}

// Stack arena.

Stack* new_stack(int32_t size) {
  if (size <= 0) return nullptr;
  Stack* stack = static_cast<Stack*>(std::calloc(1, sizeof(Stack)));
  if (!stack) return nullptr;
  stack->block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (!stack->block) {
    std::free(stack);
    return nullptr;
  }
  stack->size = size;
  return stack;
}

namespace {
// Each mark is the end of one pushed block, so the top mark is where free space begins.
uint8_t* Current(const Stack* stack) {
  return stack->used > 0 ? stack->marks[stack->used - 1] : stack->block;
}
}  // namespace

// Blocks start on 4-byte boundaries: if the last one ended at 10, a 6-byte block starts at 12 and
// its mark is 18. Memory is not cleared, so a block may contain what an earlier one left there.
void* push_stack(Stack* stack, int32_t element_size, int32_t count) {
  if (!stack || element_size < 0 || count < 0 || stack->used >= kStackMaxMarks) return nullptr;
  int64_t offset = Current(stack) - stack->block;
  int64_t bytes = static_cast<int64_t>(element_size) * count;
  // The 4 spare bytes cover the up to 3 lost to alignment. The 64-bit product keeps a large count
  // from wrapping round and passing this test.
  if (offset + bytes + 4 >= stack->size) return nullptr;
  int64_t start = (offset + 3) & ~static_cast<int64_t>(3);
  stack->marks[stack->used++] = stack->block + start + bytes;
  return stack->block + start;
}

void pop_stack(Stack* stack) {
  if (stack && stack->used > 0) --stack->used;
}

// Drops every block pushed since get_stack_occupied returned this mark. A mark at or above the
// present level, or the -1 given for a null stack, changes nothing.
void pop_stack_to(Stack* stack, int32_t mark) {
  if (stack && mark >= 0 && mark < stack->used) stack->used = mark;
}

void reset_stack(Stack* stack) {
  if (stack) stack->used = 0;
}

void* get_stack_buf(Stack* stack) { return stack ? Current(stack) : nullptr; }

int32_t get_stack_size(const Stack* stack) {
  return stack ? stack->size - static_cast<int32_t>(Current(stack) - stack->block) : 0;
}

// Counts blocks, not bytes; this is the mark that pop_stack_to expects.
int32_t get_stack_occupied(const Stack* stack) { return stack ? stack->used : -1; }

void delete_stack(Stack* stack) {
  if (!stack) return;
  std::free(stack->block);
  std::free(stack);
}

}  // namespace saytone
