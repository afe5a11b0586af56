package flash.desktop
{
    import flash.filesystem.File;

    /** A stand-in for the runtime's NativeProcessStartupInfo, compiled into the probe. */
    public class NativeProcessStartupInfo
    {
        public var executable:File;
    }
}
