package com.trovik.utils.moca;

/** The navigation application's object store class, with the natives libkj8 serves it. */
public final class Persistency {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8"));
  }

  private Persistency() {}

  public static native boolean open(String template0, String working0, String template1, String working1,
      byte[] values, int valueSize, int[] offsets, int offsetCount, long[] oids, int oidCount);

  public static native boolean close(byte[] values, int[] offsets, long[] oids);

  public static native boolean setFloatProperty(long parent, int id, float value, int time, boolean second);

  public static native boolean setBooleanProperty(long parent, int id, boolean value, int time, boolean second);

  public static native boolean setIntegerProperty(long parent, int id, int value, int time, boolean second);

  public static native boolean setStringProperty(long parent, int id, String value, int time, boolean second);

  public static native int loadAttributes(boolean fromTemplate, long parent, int count, boolean second);

  public static native boolean executeQuery(String sql, boolean second);

  public static native long insertNewObject(String sql, boolean second);

  public static native long createNewObject(long parent, long id, String value, int time, boolean second);

  public static native boolean createObjectAttributes(long parent, int time, boolean second);

  public static native boolean deleteObject(long oid, int time, boolean markOnly, boolean second);

  public static native int getRoleChildCount(long oid, int role, boolean second);

  public static native int loadRoleChildOids(long oid, long role, long offset, boolean second);

  public static native long getOid(long parent, int id, boolean second);

  public static native int getObjectChangeTime(long oid, boolean second);

  public static native boolean updateObjectChangeTime(long oid, int time, boolean second);

  public static native long getOidForAttributeValue(int id, String value, boolean second);

  public static native int getOidAndParentOidForArrayByAttributeValue(int id, String value, boolean second);

  public static native boolean updateObjectParent(long oid, long newParent, boolean second);

  public static native int getSyncTime();

  public static native String generateSynchronizationData();

  public static native boolean applySynchronizationResponse(String response, int lastSync);
}
