package android.bluetooth;

/** The platform class with its voice-dialling switch, set by the test. */
public class BluetoothHeadset {
  public static boolean DISABLE_BT_VOICE_DIALING = true;
}
