package flash.net
{
    import flash.events.EventDispatcher;

    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class URLLoader extends EventDispatcher
    {
        public function get data():Object
        {
            return null;
        }

        public function set data(value:Object):void
        {
        }

        public function get dataFormat():String
        {
            return null;
        }

        public function set dataFormat(value:String):void
        {
        }

        public function load(request:URLRequest):void
        {
        }
    }
}
