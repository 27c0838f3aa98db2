package com.trovik.utils.string;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.text.Normalizer;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import qeld.testing.EngineBase;

/**
 * The list filter from Java: the cases of its rules, generated Latin texts
 * against a filter written here with Java's own Unicode tables, and many
 * threads at once. The engine's memory manager runs (EngineBase) unless a
 * case says otherwise.
 */
public class StringUtilsTest {
  /** text, filter, prefix mode, expected result (true: the text is hidden). */
  private static final Object[][] CASES = {
    // A filter of separators only, or an empty one, hides every text.
    {"Rua Augusta", "", true, true},
    {"Rua Augusta", " - ( ) ", true, true},
    {"", "--()", false, true},
    {"anything", "\t/\"'[],\u200B", true, true},
    // Prefix mode: every filter word a prefix of a distinct text word.
    {"Rua Augusta", "aug r", true, false},
    {"Rua Augusta", "augusta rua x", true, true},
    {"Rua Augusta", "rua", true, false},
    {"Rua Augusta", "ru ru", true, true},
    {"Rua Rua", "ru ru", true, false},
    {"Rua Augusta", "gust", true, true},
    {"Rua Augusta", "  (aug", true, false},
    {"Rua-Augusta", "augusta,rua", true, false},
    {"Rua Augusta", "aug-r", true, false},
    // Full mode: the same words in the same order.
    {"Rua Augusta", "rua augusta", false, false},
    {"Rua Augusta", "rua", false, true},
    {"Rua Augusta", "augusta rua", false, true},
    {"Rua Augusta", "rua aug", false, true},
    {"Rua  Augusta", "- rua/augusta", false, false},
    // Capitals and accents are ignored on both sides.
    {"AVENIDA DA LIBERDADE", "aven lib", true, false},
    {"Praça do Comércio", "PRACA COMERC", true, false},
    {"praca do comercio", "Praça Comércio", true, false},
    {"Straße Ñandú", "ñandu", true, false},
    {"Çatalhöyük", "catalhoyuk", false, false},
    {"Çatalhöyük", "catalhoyu", false, true},
    // Full-width forms fold to their plain forms.
    {"Rua Augusta", "\uFF32\uFF35\uFF21", true, false},
    // Outside the BMP: the two surrogates survive folding and splitting.
    {"rua augusta \uD83D\uDE00", "\uD83D\uDE00 aug", true, false},
    {"rua augusta \uD83D\uDE00", "\uD83D\uDE01 aug", true, true},
    {"rua \uD83D\uDE00augusta", "\uD83D\uDE00", true, false},
    // Text that cannot be had is a failed compare.
    {null, "rua", true, false},
    {"Rua Augusta", null, true, false},
    {null, null, false, false},
    {null, "", true, false},
  };

  public void testTable() throws Throwable {
    EngineBase.with(() -> {
      for (Object[] row : CASES) {
        String text = (String) row[0];
        String filter = (String) row[1];
        boolean prefix = (Boolean) row[2];
        assertEquals(row[3], StringUtils.searchFilter(text, filter, prefix),
            "searchFilter(\"" + text + "\", \"" + filter + "\", " + prefix + ")");
      }
    });
  }

  /** Without engine memory no engine string can be made: no text is hidden. */
  public void testWithoutEngineNothingIsHidden() {
    assertTrue(!StringUtils.searchFilter("Rua Augusta", "xyz", true), "prefix mode without an engine");
    assertTrue(!StringUtils.searchFilter("Rua Augusta", "xyz", false), "full mode without an engine");
    assertTrue(!StringUtils.searchFilter("Rua Augusta", " - xyz", true), "separators and a word");
  }

  public void testGeneratedTextsAgreeWithJava() throws Throwable {
    EngineBase.with(() -> {
      Random random = new Random(48);
      for (int k = 0; k < 4000; ++k) {
        String text = randomText(random, 1 + random.nextInt(4));
        String filter = random.nextInt(3) == 0 ? randomText(random, 1 + random.nextInt(3)) : filterOf(random, text);
        boolean prefix = random.nextBoolean();
        assertEquals(javaFilter(text, filter, prefix), StringUtils.searchFilter(text, filter, prefix),
            "searchFilter(\"" + text + "\", \"" + filter + "\", " + prefix + ")");
      }
    });
  }

  public void testEightThreadsGetTheOneThreadAnswers() throws Throwable {
    EngineBase.with(() -> {
      Random random = new Random(4848);
      int count = 800;
      String[] texts = new String[count];
      String[] filters = new String[count];
      boolean[] modes = new boolean[count];
      boolean[] expected = new boolean[count];
      for (int k = 0; k < count; ++k) {
        texts[k] = randomText(random, 1 + random.nextInt(4));
        filters[k] = random.nextBoolean() ? filterOf(random, texts[k]) : randomText(random, 2);
        modes[k] = random.nextBoolean();
        expected[k] = StringUtils.searchFilter(texts[k], filters[k], modes[k]);
      }
      ExecutorService pool = Executors.newFixedThreadPool(8);
      try {
        List<Future<Integer>> results = new ArrayList<>();
        for (int t = 0; t < 8; ++t) {
          final int offset = t * 97;
          Callable<Integer> work = () -> {
            int wrong = 0;
            for (int round = 0; round < 5; ++round) {
              for (int k = 0; k < count; ++k) {
                int i = (k + offset) % count;
                if (StringUtils.searchFilter(texts[i], filters[i], modes[i]) != expected[i]) ++wrong;
              }
            }
            return wrong;
          };
          results.add(pool.submit(work));
        }
        for (Future<Integer> result : results) assertEquals(0, (long) result.get(), "answers that differ");
      } finally {
        pool.shutdown();
      }
    });
  }

  // --- The filter written with Java's Unicode tables ---

  private static final String SEPARATORS = " -()'[],\t/\"\u200B";

  /** Lower case without diacritics (NFD, combining marks removed). */
  static String fold(String text) {
    String decomposed = Normalizer.normalize(text, Normalizer.Form.NFD);
    return decomposed.replaceAll("\\p{M}", "").toLowerCase(Locale.ROOT);
  }

  static List<String> words(String text) {
    List<String> words = new ArrayList<>();
    StringBuilder word = new StringBuilder();
    for (char c : text.toCharArray()) {
      if (SEPARATORS.indexOf(c) >= 0) {
        if (word.length() > 0) words.add(word.toString());
        word.setLength(0);
      } else {
        word.append(c);
      }
    }
    if (word.length() > 0) words.add(word.toString());
    return words;
  }

  static boolean javaFilter(String text, String filter, boolean prefix) {
    int start = 0;
    while (start < filter.length() && SEPARATORS.indexOf(filter.charAt(start)) >= 0) ++start;
    if (start == filter.length()) return true;
    List<String> nameWords = words(fold(text));
    List<String> typed = words(fold(filter.substring(start)));
    boolean match;
    if (prefix) {
      // Each text word takes the first typed word still unmatched that is
      // a prefix of it.
      match = typed.size() <= nameWords.size();
      if (match) {
        for (String nameWord : nameWords) {
          for (int i = 0; i < typed.size(); ++i) {
            if (nameWord.startsWith(typed.get(i))) {
              typed.remove(i);
              break;
            }
          }
        }
        match = typed.isEmpty();
      }
    } else {
      match = nameWords.equals(typed);
    }
    return !match;
  }

  // --- Generated Latin texts ---

  private static final String LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
      + "áéíóúàèìòùâêîôûäëïöüãõñçýÿÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇÝ"
      + "āăąćĉčďēėęěğīńňōőŕřśšţťūůűźżžĀĂĄĆČĎĒĘĚŃŇŌŐŘŚŠŤŪŮŰŹŻŽ";
  private static final String[] GAPS = {" ", "  ", "-", " (", ") ", ", ", "/", "\t", "'", "\u200B"};

  static String randomWord(Random random) {
    StringBuilder word = new StringBuilder();
    int length = 1 + random.nextInt(7);
    for (int k = 0; k < length; ++k) word.append(LETTERS.charAt(random.nextInt(LETTERS.length())));
    return word.toString();
  }

  static String randomText(Random random, int wordCount) {
    StringBuilder text = new StringBuilder();
    for (int k = 0; k < wordCount; ++k) {
      if (k > 0) text.append(GAPS[random.nextInt(GAPS.length)]);
      text.append(randomWord(random));
    }
    return text.toString();
  }

  /** A filter made from the text's own words: prefixes, reordered, with separators, sometimes one word extra. */
  static String filterOf(Random random, String text) {
    List<String> words = words(text);
    StringBuilder filter = new StringBuilder();
    if (random.nextInt(4) == 0) filter.append(GAPS[random.nextInt(GAPS.length)]);
    int taken = 0;
    for (int k = 0; k < words.size(); ++k) {
      String word = words.get(random.nextBoolean() ? k : random.nextInt(words.size()));
      if (random.nextInt(4) == 0) continue;
      if (taken++ > 0) filter.append(GAPS[random.nextInt(GAPS.length)]);
      String part = random.nextBoolean() ? word : word.substring(0, 1 + random.nextInt(word.length()));
      filter.append(random.nextBoolean() ? part.toUpperCase(Locale.ROOT) : fold(part));
    }
    if (random.nextInt(5) == 0) filter.append(' ').append(randomWord(random));
    return filter.toString();
  }
}
