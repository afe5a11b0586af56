package flash.display
{
    import flash.events.EventDispatcher;

    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class LoaderInfo extends EventDispatcher
    {
        public function get parameters():Object
        {
            return null;
        }
    }
}
