package flash.system
{
    /**
     * A stand-in for the player's ApplicationDomain, with only the member the
     * extension's API class uses, under the player's names and types. It runs under
     * Node, where the classes are the compiled program's: it has the runtime's
     * ExtensionContext as the AIR runtime has, unless TOVRANE_STAND_IN_RUNTIME is
     * "absent", as in Flash Player, which has no extension API.
     */
    public class ApplicationDomain
    {
        private static const RUNTIME_ONLY:String = "flash.external.ExtensionContext";

        /** The domain of the running code. */
        public static function get currentDomain():ApplicationDomain
        {
            return new ApplicationDomain();
        }

        /** Whether the domain has the class of that name. */
        public function hasDefinition(name:String):Boolean
        {
            return name != RUNTIME_ONLY || process.env.TOVRANE_STAND_IN_RUNTIME != "absent";
        }
    }
}
