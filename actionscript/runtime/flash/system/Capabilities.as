package flash.system
{
    /**
     * The player's own class, declared with the member the extension's default
     * implementation uses, as the player's documentation gives it, so that the
     * library can be compiled against it. It is never compiled into the extension's
     * libraries: every player and runtime supplies it.
     */
    public final class Capabilities
    {
        /** The operating system the application runs on, its name first:
         * "Windows 10", "Mac OS 14.2", "Linux 6.1". */
        public static function get os():String
        {
            return "";
        }
    }
}
