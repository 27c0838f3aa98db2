package qeld.testing;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Comparator;

/**
 * Runs the tests of the classes named on the command line: every method whose
 * name begins with "test" and that takes no arguments, in name order. Instance
 * methods get a fresh instance of their class each. Prints one line per
 * failure, then "N passed, N failed"; exits with 1 when a test failed or no
 * test ran.
 */
public final class TestRunner {
  private TestRunner() {}

  public static void main(String[] args) {
    int passed = 0;
    int failed = 0;
    for (String className : args) {
      Class<?> type;
      try {
        type = Class.forName(className);
      } catch (Throwable e) {
        System.out.println("FAIL " + className + ": cannot load: " + e);
        failed++;
        continue;
      }
      Method[] methods = type.getDeclaredMethods();
      Arrays.sort(methods, Comparator.comparing(Method::getName));
      for (Method method : methods) {
        if (!method.getName().startsWith("test") || method.getParameterCount() != 0) {
          continue;
        }
        String name = type.getName() + "." + method.getName();
        try {
          method.setAccessible(true);
          Object target = null;
          if (!Modifier.isStatic(method.getModifiers())) {
            java.lang.reflect.Constructor<?> constructor = type.getDeclaredConstructor();
            constructor.setAccessible(true);
            target = constructor.newInstance();
          }
          method.invoke(target);
          passed++;
        } catch (InvocationTargetException e) {
          failed++;
          report(name, e.getCause());
        } catch (Throwable e) {
          failed++;
          report(name, e);
        }
      }
    }
    System.out.println(passed + " passed, " + failed + " failed");
    System.out.flush();
    System.exit(failed == 0 && passed > 0 ? 0 : 1);
  }

  private static void report(String name, Throwable failure) {
    System.out.println("FAIL " + name + ": " + failure);
    failure.printStackTrace(System.out);
  }
}
