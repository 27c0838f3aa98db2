/*
 * Sorts Chinese tokens into word classes by looking them up in constant lists, and returns the
 * classes as attribute bits. ChineseAttribute is the centre: it asks the whole-word lists first
 * and then, for a single character, the character lists, where a character found in several lists
 * collects the bits of them all. IsFunctionCharacter goes through the same function, so the two
 * answers cannot differ.
 */
#include "speech/saytone/char_class.h"

namespace saytone {
namespace {

// Lists of single characters; a UTF-16 literal each.
const char16_t kConjunctions[] = u"且並以但凡到又及和因如或故既暨而至與若跟連雖";
const char16_t kDe[] = u"之地得的";
const char16_t kShiYou[] = u"是有";
const char16_t kDeterminers[] = u"一七三九二五何全兩八六其十半另各同哪四多幾整數本某此每滿百第該近這那首";
const char16_t kPostpositions[] = u"上下中來內初前外多底後時止等般裡許起間";
const char16_t kAdjectives[] = u"公原名單幼母眾總雄雌雙非";
const char16_t kPrepositions[] =
    u"在從向對把被給比為於由自往朝按照據經除替用將讓叫離關當沿順憑趁隨依靠針趕打往管論就";
const char16_t kInterjections[] = u"啊哦唉嗨喂哎嘿哼嗯噢咦哇呸喔嘻哈嗚唔欸咳嗐嘖喏噫嚇呦哟哩吁";
const char16_t kParticles[] = u"乎了去吧呀呢哉哩啦喲嗎嘛囉焉矣耶麼";
const char16_t kSurnames[] =
    u"王李張劉陳楊黃趙吳周徐孫馬朱胡郭何高林羅鄭梁謝宋唐許韓馮鄧曹彭曾蕭田董袁潘于蔣蔡余杜葉程"
    u"蘇魏呂丁任沈姚盧姜崔鍾譚陸汪范金石廖賈夏韋付方白鄒孟熊秦邱江尹薛閻段雷侯龍史陶黎賀顧毛郝"
    u"龔邵萬錢嚴覃武戴莫孔向湯常溫康施文牛樊葛邢安齊易喬伍龐顏倪莊聶章魯岳翟殷詹申歐耿關蘭焦俞左柳";
const char16_t kPronouns[] = u"他你她妳它我牠";
const char16_t kCommon[] =
    u"人天年月日水火山車家手心書門路飯茶錢話字花草樹雨風雪雲海河湖島城鎮村街店樓房床桌椅碗筷"
    u"刀槍球票報信電燈光雷狗貓牛羊豬雞鴨魚鳥蟲馬蛋肉米麵油鹽糖酒菜果瓜豆紙筆墨畫歌舞戲詩琴棋"
    u"頭腳眼耳口鼻牙臉身血病藥醫兵官王神鬼佛廟塔橋船機槍布衣帽鞋襪被門窗牆地土石金銀銅鐵玉"
    u"好壞大小多少長短高低新舊冷熱快慢早晚紅綠藍白黑黃";
const char16_t kClassifiers[] =
    u"個隻條張本把件位次輛台架棵朵片塊座間頂雙對份封首篇場頓杯瓶碗包盒袋箱桶盤顆粒根枝支匹頭"
    u"尾家所門道筆項樁起陣番遍趟回聲句段節章層排行列群批套副幅面扇扇口枚株盞艘班堂課届屆";
const char16_t kNumerals[] = u"一七三九二五兩八六十卅卌四廿零";

// Whole-word lists, separated by spaces.
const char16_t kMoneyWords[] = u" 元 圓 美元 美分 日圓 歐元 英鎊 法郎 馬克 圆 日元 欧元 英镑 马克 ";
const char16_t kMeasureWords[] =
    u" 噸 公噸 公斤 斤 兩 克 公克 毫克 公里 里 米 公尺 尺 寸 公分 釐米 毫米 英里 英尺 度 升 公升 毫升"
    u" 畝 公頃 年 月 日 號 時 點 分 秒 週 天 小時 分鐘 十 百 千 萬 億 兆 歲 倍 成 層 樓 世紀 ";

bool InList(const char16_t* list, BsrWchar c) {
  for (const char16_t* p = list; *p; ++p) {
    if (*p == c) return true;
  }
  return false;
}

// The scan stops at each space and compares the word behind it, so a list must begin and end with
// a space or its outer words are not found. With n = 1, 公 does not match 公斤, because the next list
// character is not a space.
bool InWordList(const char16_t* list, const BsrWchar* text, int32_t n) {
  if (n <= 0) return false;
  for (const char16_t* p = list; *p; ++p) {
    if (*p != u' ' || p[1] == 0) continue;
    const char16_t* word = p + 1;
    int32_t i = 0;
    while (i < n && word[i] != u' ' && word[i] == text[i]) ++i;
    if (i == n && word[i] == u' ') return true;
  }
  return false;
}

}  // namespace

bool IsChineseNumeral(BsrWchar c) { return InList(kNumerals, c); }
bool IsMoneyWord(const BsrWchar* text, int32_t n) { return InWordList(kMoneyWords, text, n); }
bool IsMeasureWord(const BsrWchar* text, int32_t n) { return InWordList(kMeasureWords, text, n); }

uint32_t ChineseAttribute(const BsrWchar* text, int32_t n) {
  // No entry of the money and measure lists is longer than two characters, so a longer token needs
  // no search.
  if (n > 2) return kAttrWord;
  uint32_t attr = IsMoneyWord(text, n) ? kAttrWord | kAttrMeasure | kAttrMoney : kAttrWord;
  if (IsMeasureWord(text, n)) attr |= kAttrMeasure;
  if (n != 1) return attr;
  BsrWchar c = text[0];
  if (InList(kClassifiers, c)) attr |= kAttrMeasure;
  struct ClassList {
    const char16_t* list;
    uint32_t bits;
  };
  static const ClassList kLists[] = {
      {kConjunctions, 0x10000000}, {kDe, 0x50000000},        {kShiYou, 0x30000000},
      {kDeterminers, 0x30000000},  {kPostpositions, 0x50000000}, {kAdjectives, 0x20000000},
      {kPrepositions, 0x30000000}, {kInterjections, 0x10000000}, {kParticles, 0x50000000},
      {kSurnames, 0x24000000},     {kPronouns, 0x10000000},    {kCommon, 0x2000000},
      {kNumerals, 0x8000000},
  };
  // The bits add up: 十 is a measure word, a determiner and a numeral and ends as 0x380000C0.
  for (const ClassList& l : kLists) {
    if (InList(l.list, c)) attr |= l.bits;
  }
  // Reached by single characters alone.
  if (attr == kAttrWord) attr |= kAttrUnclassified;
  return attr;
}

bool IsFunctionCharacter(BsrWchar c) {
  // Determiners carry the bit, so 三 counts as a function word, while 零, listed among the numerals
  // alone, does not.
  return (ChineseAttribute(&c, 1) & kAttrFunction) != 0;
}

}  // namespace saytone
