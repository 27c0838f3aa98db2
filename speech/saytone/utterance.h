// The small object system of the text-to-speech front end: typed,
// reference-counted values, list pairs, feature sets, relations of items with
// daughters linking the levels of one phrase (Token, Phrase, Word, Syllable),
// feature functions found by name, the feature-path interpreter, CART trees
// evaluated over those paths, growable arrays and the stack arena that holds a
// text's per-text arrays.
//
// Everything is plain data with explicit create and delete calls; the only
// shared objects are the constant values (reference count 65535, never counted
// or freed) and the static tables (trees, phone set). A value's count is the
// number of its holders: a new value starts at 0, storing it in a feature set
// or a pair adds one, delete_val drops one and frees it when it was 0 or 1.
//
// One instance's objects are used by one thread; nothing here locks.
#ifndef SPEECH_SAYTONE_UTTERANCE_H_
#define SPEECH_SAYTONE_UTTERANCE_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"

namespace saytone {

// Value types; every number is odd, so a list pair (whose first 16-bit word is
// the low half of an aligned pointer) is told apart by an even first word.
enum ValType : uint16_t {
  kValInt = 1,
  kValFloat = 3,
  kValString = 5,
  kValWcstring = 7,
  kValFfunc = 9,
  kValRelation = 11,
  kValItem = 13,
  kValCart = 15,
  kValPhoneset = 17,
  kValFeatures = 19,
  kValArray = 21,
};

constexpr uint16_t kValConstantRefs = 0xFFFF;

struct Item;
struct Val;
typedef Val* (*FeatFunc)(Item* item);

// A typed value: type, holder count and one pointer-sized payload.
struct Val {
  uint16_t type;
  uint16_t refs;
  union {
    int32_t number;
    char* string;
    BsrWchar* wcstring;
    FeatFunc function;
    void* object;
  } v;
};

// A list pair: no header, just the head and the tail value.
struct ValPair {
  Val* head;
  Val* tail;
};

// One row of the type table: the name and what deleting a value releases.
struct ValTypeDef {
  const char* name;
  void (*release)(void* object);
};
extern const ValTypeDef bsr_val_defs[];  // indexed by type / 2, ended by a null name

// Values.
Val* int_val(int32_t n);
Val* val_int_n(int32_t n);     // constant integer, n clamped to -2, -1 .. 512
Val* val_string_n(int32_t n);  // constant decimal string, the same range
// A constant string value over static text (for tables).
Val const_string(const char* text);
Val* string_val(const char* text);
Val* wcstring_val(const BsrWchar* text);
Val* cons_val(Val* head, Val* tail);  // counts both
Val* val_new_typed(uint16_t type, void* object);
struct Relation;
struct Features;
struct Array;
struct Cart;
struct Phoneset;
Val* ffunc_val(FeatFunc function);
Val* relation_val(Relation* relation);
Val* item_val(Item* item);
Val* cart_val(const Cart* cart);
Val* phoneset_val(const Phoneset* set);
Val* features_val(Features* features);
Val* array_val(Array* array);

int32_t val_int(const Val* value);  // a decimal string is parsed (saturating)
const char* val_string(const Val* value);
const BsrWchar* val_wcstring(const Val* value);
FeatFunc val_ffunc(const Val* value);
Relation* val_relation(const Val* value);
Item* val_item(const Val* value);
const Cart* val_cart(const Val* value);
const Phoneset* val_phoneset(const Val* value);
Features* val_features(const Val* value);
Array* val_array(const Val* value);
void delete_val(Val* value);
// Counts one more holder (nothing for a constant or a pair).
void val_hold(Val* value);

// Lists.
bool bsr_val_consp(const Val* value);
Val* val_car(const Val* value);
Val* val_cdr(const Val* value);
void set_car(Val* pair, Val* head);
void set_cdr(Val* pair, Val* tail);
Val* val_reverse(Val* list);
Val* val_append(Val* first, Val* second);
int32_t val_length(const Val* list);
Val* val_member(const Val* value, Val* list);
Val* val_member_string(const char* text, Val* list);

// Comparison.
bool val_equal(const Val* a, const Val* b);
bool val_less(const Val* a, const Val* b);
bool val_greater(const Val* a, const Val* b);
bool val_less_equal(const Val* a, const Val* b);

// Feature sets: the newest entry first; names are kept by pointer.
struct FeatEntry {
  const char* name;
  Val* value;
  FeatEntry* next;
};
struct Features {
  FeatEntry* head;
};
Features* new_features();
void feat_set(Features* set, const char* name, Val* value);
Val* feat_val(const Features* set, const char* name);
FeatEntry* feat_find_featpair(const Features* set, const char* name);
int32_t feat_remove(Features* set, const char* name);
int32_t feat_copy_into(const Features* from, Features* to);
int32_t feat_length(const Features* set);
void delete_features(Features* set);
// Shorthands over feat_set.
void feat_set_int(Features* set, const char* name, int32_t n);
void feat_set_string(Features* set, const char* name, const char* text);

// Feature functions (a feature set of ffunc values).
void ff_register(Features* set, const char* name, FeatFunc function);
void ff_unregister(Features* set, const char* name);

// Relations and items.
struct Relation {
  char* name;
  Features* voice;      // shared, not owned
  Features* functions;  // shared, not owned
  Item* head;
  Item* tail;
};
struct Item {
  Relation* relation;
  Features* features;
  Item* next;
  Item* prev;
  Item* parent;  // only on the first daughter of a run
  Item* daughter;
  int32_t daughters;
};
Relation* new_relation(const char* name, Features* voice, Features* functions);
Item* relation_append(Relation* relation);
Item* relation_prepend(Relation* relation);
Item* item_append(Item* item);
Item* item_prepend(Item* item);
Item* item_add_daughter(Item* parent, Item* daughter);
Item* item_parent(const Item* item);
Item* item_last_daughter(const Item* item);
void delete_item(Item* item);
void delete_relation(Relation* relation);

// Phone set.
struct Phoneset {
  const char* name;
  const char* const* feature_names;   // null-terminated
  const Val* const* feature_values;   // by value number
  const char* const* phone_names;     // null-terminated
  const char* silence;
  int32_t count;
  const uint8_t* const* rows;         // one row of value numbers per phone
};
const char* phonename(const Phoneset* set, int32_t i);
int32_t phone_feat_id(const Phoneset* set, const char* feature);

// Arrays: a size and a block of 32-bit elements.
struct Array {
  int32_t size;
  int32_t* data;
};
constexpr int32_t kArrayMaxIndex = 2047;
Array* new_array(int32_t n);
int32_t get_array(const Array* array, int32_t index);
int32_t set_array(Array* array, int32_t index, int32_t value);
void delete_array(Array* array);

// CART trees.
enum CartOp : uint8_t {
  kCartEqual = 0,
  kCartMember = 1,
  kCartLess = 2,
  kCartGreater = 3,
  kCartLessEqual = 6,
  kCartLeaf = 255,
};
struct CartNode {
  uint8_t feature;  // index into the tree's names; 255 in a leaf
  uint8_t op;
  uint16_t no;      // node to go to on "no"; "yes" goes to the next node
  const Val* value;
};
struct Cart {
  const CartNode* nodes;
  const char* const* features;  // null-terminated paths
};
const Val* cart_interpret_questions(Item* item, const Cart* tree, int32_t start);

// Feature paths: mode 0 reads a value (the constant "0" when the walk fails;
// a value that the caller must pass to delete_val, which leaves item-owned
// values and constants alone when held first), mode 1 returns the item reached.
constexpr int32_t kPathValue = 0;
constexpr int32_t kPathItem = 1;
Val* internal_ff(Item* item, const char* path, int32_t mode);
Item* path_item(Item* item, const char* path);
// The path's value as an integer, with the value's holding handled here.
int32_t ffeature_int(Item* item, const char* path);
// The path's value compared with a string.
bool ffeature_is(Item* item, const char* path, const char* text);

// Stack arena.
constexpr int32_t kStackMaxMarks = 127;
struct Stack {
  int32_t size;
  uint8_t* block;
  uint8_t* marks[kStackMaxMarks];
  int32_t used;
};
Stack* new_stack(int32_t size);
void* push_stack(Stack* stack, int32_t element_size, int32_t count);
void pop_stack(Stack* stack);
void pop_stack_to(Stack* stack, int32_t mark);
void reset_stack(Stack* stack);
void* get_stack_buf(Stack* stack);
int32_t get_stack_size(const Stack* stack);
int32_t get_stack_occupied(const Stack* stack);
void delete_stack(Stack* stack);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_UTTERANCE_H_
