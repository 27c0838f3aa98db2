package com.sarvex.engine;

/** A command as the application lists it for a recogniser. */
public class VsrCommand {
  public String szCmdName;
  public int lCmdID;

  public VsrCommand(String name, int id) {
    szCmdName = name;
    lCmdID = id;
  }
}
