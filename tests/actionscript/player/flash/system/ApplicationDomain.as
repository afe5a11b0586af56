package flash.system
{
    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public final class ApplicationDomain
    {
        public function ApplicationDomain(parentDomain:ApplicationDomain = null)
        {
        }

        public static function get currentDomain():ApplicationDomain
        {
            return null;
        }

        public function getDefinition(name:String):Object
        {
            return null;
        }

        public function hasDefinition(name:String):Boolean
        {
            return false;
        }
    }
}
