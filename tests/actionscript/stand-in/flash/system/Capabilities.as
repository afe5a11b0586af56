package flash.system
{
    /**
     * A stand-in for the player's Capabilities, with only the member the
     * extension's default implementation uses, under the player's name and type.
     * It runs under Node: the operating system is TOVRANE_STAND_IN_OS, as the
     * runtime names it ("Windows 10", "Mac OS 14.2", "Linux 6.1"), by default a
     * Linux.
     */
    public class Capabilities
    {
        /** The operating system, its name first. */
        public static function get os():String
        {
            return process.env.TOVRANE_STAND_IN_OS || "Linux 6.1";
        }
    }
}
