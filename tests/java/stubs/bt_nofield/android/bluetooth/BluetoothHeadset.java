package android.bluetooth;

/** The platform class of a release without the voice-dialling switch. */
public class BluetoothHeadset {}
