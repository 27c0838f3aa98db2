package com.qjz.vasquil.lb.jni;

import static com.qjz.vasquil.lb.jni.libtrailmarkdbJNI.*;
import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertThrows;
import static qeld.testing.Assert.assertTrue;

import qeld.testing.Assert.Action;

/**
 * Handles the application got wrong: released, released twice, made up, or
 * of another class. Each must raise NullPointerException (the exception of a
 * null handle) instead of touching freed or foreign memory, which under
 * AddressSanitizer would abort the JVM.
 */
public class LibTrailmarkDbHandleTest {
  private static final String KML =
      "<kml><Document><name>d</name>"
          + "<ExtendedData><SchemaData schemaUrl=\"#TrailmarkCategoryTypeId\">"
          + "<SimpleData name=\"Keyword\">k</SimpleData></SchemaData></ExtendedData>"
          + "<Placemark><name>first</name><Point><coordinates>1,2</coordinates></Point></Placemark>"
          + "<Placemark><name>second</name><Point><coordinates>3,4</coordinates></Point></Placemark>"
          + "</Document></kml>";

  private static void npe(String what, Action action) {
    assertThrows(NullPointerException.class, action, what);
  }

  private static long parsedDocument() {
    long doc = new_CKMLDocument();
    assertTrue(CKMLDocument_ParseString(doc, null, KML), "the document parses");
    return doc;
  }

  /** Handles that were never issued, each given to object, item and vector natives. */
  public void testMadeUpHandlesRaise() {
    long doc = parsedDocument();
    long places = CKMLDocument_GetTrailmarks(doc, null);
    long place = CKMLDocument_TTrailmarks_vector_get(places, null, 0);
    long point = new_CLatLongPoint(1000000, 2000000);
    long[] madeUp = {
      12345L, -1L, Long.MIN_VALUE, doc + 1, doc ^ (1L << 40), place + (1L << 32), 0x7fffffff00000001L,
      point, // a live handle of another class
    };
    for (long h : madeUp) {
      npe("document " + h, () -> CKMLDocument_IsParsed(h, null));
      npe("vector " + h, () -> CKMLDocument_TTrailmarks_vector_size(h, null));
      npe("item " + h, () -> CKMLTrailmark_GetName(h, null));
      npe("delete document " + h, () -> delete_CKMLDocument(h));
      npe("delete item " + h, () -> delete_CKMLTrailmark(h));
    }
    // Nothing real was touched.
    assertEquals("first", CKMLTrailmark_GetName(place, null), "the real item");
    assertTrue(CKMLDocument_IsParsed(doc, null), "the real document");
    assertEquals(1L, CLatLongPoint_GetLatitudeD(point, null), "the real point");
    delete_CKMLTrailmark(place);
    delete_CLatLongPoint(point);
    delete_CKMLDocument(doc);
  }

  /** Objects made by new_ natives, used and deleted after their delete_. */
  public void testReleasedObjectsRaise() {
    long doc = parsedDocument();
    long container = new_CDbQueryTrailmarksCategoryItemContainer();
    long point = new_CLatLongPoint(0, 0);
    long other = new_CLatLongPoint(1000000, 1000000);
    long vector = new_CKMLDocument_TCategorys_vector__SWIG_0();
    delete_CKMLDocument(doc);
    delete_CDbQueryTrailmarksCategoryItemContainer(container);
    delete_CLatLongPoint(point);
    delete_CKMLDocument_TCategorys_vector(vector);

    npe("parse into a deleted document", () -> CKMLDocument_ParseString(doc, null, KML));
    npe("deleted document's list", () -> CKMLDocument_GetTrailmarks(doc, null));
    npe("deleted container", () -> CDbQueryTrailmarksCategoryItemContainer_IsInited(container, null));
    npe("deleted point as argument",
        () -> CLatLongPoint_CalculateDistance__SWIG_0(other, null, point, null));
    npe("deleted vector", () -> CKMLDocument_TCategorys_vector_size(vector, null));
    npe("document deleted twice", () -> delete_CKMLDocument(doc));
    npe("container deleted twice", () -> delete_CDbQueryTrailmarksCategoryItemContainer(container));
    npe("point deleted twice", () -> delete_CLatLongPoint(point));
    npe("vector deleted twice", () -> delete_CKMLDocument_TCategorys_vector(vector));

    // A new object may reuse the freed place; the old handle still does not reach it.
    long again = new_CKMLDocument();
    npe("old handle after a new object", () -> CKMLDocument_IsParsed(doc, null));
    assertTrue(!CKMLDocument_IsParsed(again, null), "the new document is its own");
    delete_CKMLDocument(again);
    delete_CLatLongPoint(other);
    delete_CKMLDocument(0); // 0 is no object: still nothing to do
  }

  /** Item handles: released, released twice, and added to a vector after release. */
  public void testReleasedItemsRaise() {
    long doc = parsedDocument();
    long places = CKMLDocument_GetTrailmarks(doc, null);
    long first = CKMLDocument_TTrailmarks_vector_get(places, null, 0);
    long alsoFirst = CKMLDocument_TTrailmarks_vector_get(places, null, 0);
    delete_CKMLTrailmark(first);
    npe("released item", () -> CKMLTrailmark_GetName(first, null));
    npe("released item's keywords", () -> CKMLTrailmark_GetCategorys(first, null));
    npe("item released twice", () -> delete_CKMLTrailmark(first));
    assertEquals("first", CKMLTrailmark_GetName(alsoFirst, null), "another handle of the item");

    long copy = new_CKMLDocument_TTrailmarks_vector__SWIG_0();
    npe("add a released item", () -> CKMLDocument_TTrailmarks_vector_add(copy, null, first, null));
    assertEquals(0L, CKMLDocument_TTrailmarks_vector_size(copy, null), "nothing was added");
    CKMLDocument_TTrailmarks_vector_add(copy, null, alsoFirst, null);
    npe("set a released item", () -> CKMLDocument_TTrailmarks_vector_set(copy, null, 0, first, null));
    long kept = CKMLDocument_TTrailmarks_vector_get(copy, null, 0);
    assertEquals("first", CKMLTrailmark_GetName(kept, null), "the element is unchanged");
    // An item handle is not a category handle.
    npe("item of another class", () -> CKMLCategory_GetKeyword(kept, null));
    delete_CKMLTrailmark(kept);
    delete_CKMLTrailmark(alsoFirst);
    delete_CKMLDocument_TTrailmarks_vector(copy);
    delete_CKMLDocument(doc);
  }

  /** The document's own lists: not deletable by Java, and gone with the document. */
  public void testListHandlesEndWithTheirDocument() {
    long doc = parsedDocument();
    long places = CKMLDocument_GetTrailmarks(doc, null);
    long categories = CKMLDocument_GetCategorys(doc, null);
    assertEquals(places, CKMLDocument_GetTrailmarks(doc, null), "one handle per list");
    npe("delete the document's own list", () -> delete_CKMLDocument_TTrailmarks_vector(places));
    assertEquals(2L, CKMLDocument_TTrailmarks_vector_size(places, null), "the list survived");
    long place = CKMLDocument_TTrailmarks_vector_get(places, null, 1);

    delete_CKMLDocument(doc);
    npe("list of a deleted document", () -> CKMLDocument_TTrailmarks_vector_size(places, null));
    npe("categories of a deleted document", () -> CKMLDocument_TCategorys_vector_get(categories, null, 0));
    // An item taken from the list shares the place and outlives the document.
    assertEquals("second", CKMLTrailmark_GetName(place, null), "the item outlives its document");
    delete_CKMLTrailmark(place);
  }
}
