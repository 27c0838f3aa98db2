// Word classes of the text front end: the attribute bits of a token and the
// class lists that give a Chinese token its attribute (conjunctions,
// determiners, particles, surnames, classifiers, measure and money words, ...).
// The word segmenter asks the same lists whether a single character is a
// function word. Constant data; any thread.
#ifndef SPEECH_SAYTONE_CHAR_CLASS_H_
#define SPEECH_SAYTONE_CHAR_CLASS_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"

namespace saytone {

// Token attribute bits.
constexpr uint32_t kAttrPunct = 1;
constexpr uint32_t kAttrDigits = 2;
constexpr uint32_t kAttrInteger = 4;
constexpr uint32_t kAttrNumber = 8;
constexpr uint32_t kAttrPlainNumber = 16;
constexpr uint32_t kAttrMoney = 32;
constexpr uint32_t kAttrMeasure = 64;
constexpr uint32_t kAttrWord = 128;
constexpr uint32_t kAttrAddressPart = 256;
constexpr uint32_t kAttrChinese = 512;
constexpr uint32_t kAttrMerged = 640;
constexpr uint32_t kAttrUnclassified = 0x1000000;
constexpr uint32_t kAttrCommon = 0x2000000;
constexpr uint32_t kAttrSurname = 0x4000000;
constexpr uint32_t kAttrNumeral = 0x8000000;
constexpr uint32_t kAttrFunction = 0x10000000;
constexpr uint32_t kAttrBindsNext = 0x20000000;
constexpr uint32_t kAttrBindsPrevious = 0x40000000;

// Attribute of a Chinese token of n characters (the class lists above).
uint32_t ChineseAttribute(const BsrWchar* text, int32_t n);
// Whether a character is one of the Chinese numerals 一七三九二五兩八六十卅卌四廿零.
bool IsChineseNumeral(BsrWchar c);
// A single character that is a function word.
bool IsFunctionCharacter(BsrWchar c);
// A measure word (whole text), a money word (whole text).
bool IsMeasureWord(const BsrWchar* text, int32_t n);
bool IsMoneyWord(const BsrWchar* text, int32_t n);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_CHAR_CLASS_H_
